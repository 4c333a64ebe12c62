// Runs the built media program as a user's shell would: standard input, output and error each on
// a pipe of the test's, or in another state a shell can give them (a directory, /dev/null,
// /dev/full, closed, a reader gone), every signal at its default action, the output compared
// byte for byte, and the exit status checked.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;
using testing::PrintToString;

// How long the program may keep the test waiting before it counts as hung.
constexpr auto patience = 5s;

// How a run ended, in the words finish() uses.
std::string exited(int code)
{
    return "exit status " + std::to_string(code);
}

std::string killed(int sig)
{
    return "killed by signal " + std::to_string(sig) + " (" + strsignal(sig) + ")";
}

// The program under test is started with MEDIA_COMMAND. MEDIA_WINDOWS says that it is a Windows
// build run under Wine, which writes a few things differently: standard error is in text mode
// there, so its line ends in "\r\n"; there is no SIGPIPE, so a write to a pipe whose reader is
// gone fails, with "Invalid argument"; and that is also the reason for a read of a directory or of
// a closed descriptor.
#ifdef MEDIA_WINDOWS
constexpr bool windows = true;
#else
constexpr bool windows = false;
#endif

// The lines the program writes on standard error when a stream fails, with the reason as the C
// library words it.
std::string cannot_write(const std::string &reason)
{
    return "media: cannot write output: " + reason + (windows ? "\r\n" : "\n");
}

std::string cannot_read(const std::string &reason)
{
    return "media: cannot read input: " + reason + (windows ? "\r\n" : "\n");
}

// Owns a file descriptor: closes it once, and hands it on when moved.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd &operator=(Fd &&other) noexcept
    {
        if (this != &other) {
            close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { close(); }

    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    void close()
    {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

  private:
    int fd_ = -1;
};

// Makes a pipe whose ends the program does not inherit (it gets its own copies by dup2), numbered
// above standard error so that no end can be mistaken for a standard stream; "" or why not.
std::string make_pipe(Fd &read_end, Fd &write_end)
{
    int fds[2];
    if (pipe(fds) != 0) {
        return "pipe: "s + std::strerror(errno);
    }
    Fd r(fds[0]);
    Fd w(fds[1]);
    read_end = Fd(fcntl(r.get(), F_DUPFD_CLOEXEC, 3));
    write_end = Fd(fcntl(w.get(), F_DUPFD_CLOEXEC, 3));
    if (!read_end.is_open() || !write_end.is_open()) {
        return "fcntl: "s + std::strerror(errno);
    }
    return "";
}

// Where the program's standard input comes from.
enum class Input {
    typed,       // a pipe: what the test types, then the end of the input when finish() closes it
    held_open,   // a pipe holding what was typed, left open until the program has ended
    nonblocking, // the same, but a read that finds nothing there fails with EAGAIN
    directory,   // the root directory, which cannot be read: EISDIR
    closed,      // nothing: the descriptor is closed, EBADF
    null,        // /dev/null, which ends at once
};

// Where the program's standard output goes.
enum class Output {
    pipe,   // a pipe the test reads
    full,   // /dev/full, where every write fails
    closed, // nowhere: the descriptor is closed
    gone,   // a pipe whose reading end the test has already closed
};

// The program's standard input and output, and whether it starts with SIGPIPE ignored.
struct Streams {
    Input input = Input::typed;
    Output output = Output::pipe;
    bool sigpipe_ignored = false;
};

// One run of the program.
class Media {
  public:
    std::string out; // everything the program has written on standard output so far
    std::string err; // and on standard error

    // Starts the program with its streams as `streams` says and standard error on a pipe; what is
    // `typed` is in its input from the start, as far as a pipe holds it. The test ignores SIGPIPE
    // so that a program that stops reading cannot end it; the program gets every signal at its
    // default action and none blocked, as a shell starts it, except that SIGPIPE stays ignored
    // when `streams.sigpipe_ignored`.
    explicit Media(std::string_view typed = "", Streams streams = {})
        : unsent_(typed),
          held_(streams.input == Input::held_open || streams.input == Input::nonblocking)
    {
        std::signal(SIGPIPE, SIG_IGN);
        std::string why = start(streams);
        if (!why.empty()) {
            ADD_FAILURE() << "could not start " << PrintToString(command) << ": " << why;
        }
    }

    Media(const Media &) = delete;
    Media &operator=(const Media &) = delete;

    ~Media()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Types `text` at the program. True once it is all taken, or once the program has stopped
    // reading; false if it was not taken in time.
    bool send(std::string_view text)
    {
        unsent_ += text;
        return pump([this] { return unsent_.empty(); });
    }

    // Waits until the program has written at least `size` bytes on standard output; false if it
    // did not in time.
    bool await(std::size_t size)
    {
        return pump([this, size] { return out.size() >= size; });
    }

    // Sends the rest of the input and closes it (an input held open only once the program has
    // ended), reads until the program's output and error end, and says how the run ended:
    // exited(code), killed(signal), or why there is no status.
    std::string finish()
    {
        if (pid_ < 0) {
            return "not started";
        }
        bool sent = send("");
        if (!held_) {
            input_fd_.close();
        }
        bool ended = sent && pump([this] { return !output_fd_.is_open() && !error_fd_.is_open(); });
        input_fd_.close();
        if (!ended) {
            return "no answer within " + PrintToString(patience);
        }
        auto deadline = Clock::now() + patience;
        int status = 0;
        pid_t got = 0;
        while ((got = waitpid(pid_, &status, WNOHANG)) == 0 || (got < 0 && errno == EINTR)) {
            if (Clock::now() > deadline) {
                return "still running " + PrintToString(patience) + " after closing its output";
            }
            std::this_thread::sleep_for(1ms);
        }
        if (got < 0) {
            return "waitpid: "s + std::strerror(errno);
        }
        pid_ = -1;
        // Without WUNTRACED a status is either an exit or the end by a signal.
        return WIFEXITED(status) ? exited(WEXITSTATUS(status)) : killed(WTERMSIG(status));
    }

  private:
    static constexpr const char *command[] = {MEDIA_COMMAND, nullptr};

    pid_t pid_ = -1;
    Fd input_fd_;        // the test's end of the program's standard input, when that is a pipe
    Fd output_fd_;       // the test's end of its standard output, when the test reads that
    Fd error_fd_;        // the test's end of its standard error
    std::string unsent_; // typed but not yet taken by the pipe
    bool held_;          // the input stays open until the program has ended

    // Makes the pipes, starts the program on its ends of them and keeps the test's; "" or why
    // the program could not be started.
    std::string start(const Streams &streams)
    {
        Fd in_end;
        Fd out_end;
        Fd err_end;
        bool piped_in = streams.input == Input::typed || held_;
        bool piped_out = streams.output == Output::pipe || streams.output == Output::gone;
        std::string why;
        if (piped_in && !(why = make_pipe(in_end, input_fd_)).empty()) {
            return why;
        }
        if (piped_out && !(why = make_pipe(output_fd_, out_end)).empty()) {
            return why;
        }
        if (!(why = make_pipe(error_fd_, err_end)).empty()) {
            return why;
        }
        if (piped_in && fcntl(input_fd_.get(), F_SETFL, O_NONBLOCK) == -1) {
            return "fcntl: "s + std::strerror(errno);
        }
        if (streams.input == Input::nonblocking && fcntl(in_end.get(), F_SETFL, O_NONBLOCK) == -1) {
            return "fcntl: "s + std::strerror(errno);
        }
        if (piped_in && !unsent_.empty()) {
            ssize_t put = write(input_fd_.get(), unsent_.data(), unsent_.size());
            if (put < 0) {
                return "write: "s + std::strerror(errno);
            }
            unsent_.erase(0, static_cast<std::size_t>(put));
        }
        if (streams.output == Output::gone) {
            output_fd_.close(); // before the start, so that the program's first write fails
        }
        return spawn(in_end.get(), out_end.get(), err_end.get(), streams);
    }

    // Starts the program on the given descriptors; "" or why it could not.
    std::string spawn(int in_end, int out_end, int err_end, const Streams &streams)
    {
        posix_spawn_file_actions_t acts;
        posix_spawnattr_t attr;
        int e = posix_spawn_file_actions_init(&acts);
        if (e != 0) {
            return std::strerror(e);
        }
        e = posix_spawnattr_init(&attr);
        if (e == 0) {
            e = prepare(acts, attr, in_end, out_end, err_end, streams);
            if (e == 0) {
                e = posix_spawn(
                    &pid_, command[0], &acts, &attr, const_cast<char **>(command), environ);
            }
            posix_spawnattr_destroy(&attr);
        }
        posix_spawn_file_actions_destroy(&acts);
        if (e != 0) {
            pid_ = -1;
            return std::strerror(e);
        }
        return "";
    }

    // Sets up the program's standard streams and its signals; 0 or the error.
    static int prepare(posix_spawn_file_actions_t &acts, posix_spawnattr_t &attr, int in_end,
                       int out_end, int err_end, const Streams &streams)
    {
        int e = 0;
        switch (streams.input) {
        case Input::directory:
            e = posix_spawn_file_actions_addopen(&acts, STDIN_FILENO, "/", O_RDONLY, 0);
            break;
        case Input::closed:
            e = posix_spawn_file_actions_addclose(&acts, STDIN_FILENO);
            break;
        case Input::null:
            e = posix_spawn_file_actions_addopen(&acts, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
            break;
        default:
            e = posix_spawn_file_actions_adddup2(&acts, in_end, STDIN_FILENO);
        }
        if (e != 0) {
            return e;
        }
        switch (streams.output) {
        case Output::full:
            e = posix_spawn_file_actions_addopen(&acts, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
            break;
        case Output::closed:
            e = posix_spawn_file_actions_addclose(&acts, STDOUT_FILENO);
            break;
        default:
            e = posix_spawn_file_actions_adddup2(&acts, out_end, STDOUT_FILENO);
        }
        if (e != 0) {
            return e;
        }
        if ((e = posix_spawn_file_actions_adddup2(&acts, err_end, STDERR_FILENO)) != 0) {
            return e;
        }
        sigset_t defaults;
        sigset_t none;
        if (sigfillset(&defaults) != 0 || sigemptyset(&none) != 0 ||
            (streams.sigpipe_ignored && sigdelset(&defaults, SIGPIPE) != 0)) {
            return errno;
        }
        if ((e = posix_spawnattr_setsigdefault(&attr, &defaults)) != 0 ||
            (e = posix_spawnattr_setsigmask(&attr, &none)) != 0) {
            return e;
        }
        return posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }

    // Reads what has arrived on `fd` into `text`, and closes `fd` once it has ended.
    static void take(Fd &fd, std::string &text)
    {
        char buf[4096];
        ssize_t got = read(fd.get(), buf, sizeof buf);
        if (got > 0) {
            text.append(buf, static_cast<std::size_t>(got));
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            fd.close();
        }
    }

    // Moves input in and output out until `done` holds; false if nothing more can move or the
    // program took longer than `patience`.
    template <class Done> bool pump(Done done)
    {
        auto deadline = Clock::now() + patience;
        while (!done()) {
            pollfd fds[3] = {{output_fd_.get(), POLLIN, 0},
                             {error_fd_.get(), POLLIN, 0},
                             {unsent_.empty() ? -1 : input_fd_.get(), POLLOUT, 0}};
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if ((fds[0].fd < 0 && fds[1].fd < 0 && fds[2].fd < 0) || left <= 0ms) {
                return false;
            }
            int ready = poll(fds, 3, static_cast<int>(left.count()));
            if (ready < 0 && errno != EINTR) {
                return false;
            }
            if (ready <= 0) {
                continue;
            }
            if (fds[2].revents != 0) {
                ssize_t put = write(input_fd_.get(), unsent_.data(), unsent_.size());
                if (put > 0) {
                    unsent_.erase(0, static_cast<std::size_t>(put));
                } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
                    unsent_.clear(); // the program has stopped reading
                }
            }
            if (fds[0].revents != 0) {
                take(output_fd_, out);
            }
            if (fds[1].revents != 0) {
                take(error_fd_, err);
            }
        }
        return true;
    }
};

std::string prompts(int count)
{
    std::string text;
    for (int i = 0; i < count; i++) {
        text += "nr=";
    }
    return text;
}

// The mean 0/0 is a not-a-number, and whether it is written with its sign is the choice of the
// C library and the processor. Expectations write it as `not_a_number`; for the builds run here the
// text is exact (GNU's C library on x86-64 writes the sign of the processor's negative
// not-a-number, Windows does not), and elsewhere either spelling is accepted.
const std::string not_a_number = "<nan>";
#if defined(MEDIA_WINDOWS)
const std::string nan_texts[] = {"nan"};
#elif defined(__GLIBC__) && defined(__x86_64__)
const std::string nan_texts[] = {"-nan"};
#else
const std::string nan_texts[] = {"nan", "-nan"};
#endif

// `want` with `not_a_number` spelt as in `got` when that is a spelling this platform may write,
// else as it writes it first.
std::string spelt(std::string want, const std::string &got)
{
    std::size_t at = want.find(not_a_number);
    if (at == std::string::npos) {
        return want;
    }
    for (const std::string &text : nan_texts) {
        if (std::string(want).replace(at, not_a_number.size(), text) == got) {
            return got;
        }
    }
    return want.replace(at, not_a_number.size(), nan_texts[0]);
}

struct Case {
    std::string input;
    int prompts;      // how many "nr=" come before the result
    std::string mean; // what follows "Media aritmetica="
};

std::ostream &operator<<(std::ostream &os, const Case &c)
{
    // Only the start of the input: one case types a million digits.
    return os << PrintToString(c.input.substr(0, 40));
}

class Run : public testing::TestWithParam<Case> {};

// Each input is typed on one line with spaces and no final line break, then with a line break
// after every number; the output must be the same both ways.
TEST_P(Run, WritesPromptsAndMean)
{
    const Case &c = GetParam();
    std::string lines = c.input;
    for (char &ch : lines) {
        if (ch == ' ') {
            ch = '\n';
        }
    }
    for (bool split : {false, true}) {
        SCOPED_TRACE(split ? "a line a number" : "all on one line");
        Media media(split ? lines + "\n" : c.input);
        EXPECT_EQ(media.finish(), exited(0));
        EXPECT_EQ(media.err, "");
        EXPECT_EQ(media.out, spelt(prompts(c.prompts) + "Media aritmetica=" + c.mean, media.out));
    }
}

const Case examples[] = {
    {"3 4 -2 5", 3, "4.5"},
    {"3 1 2 3", 3, "2"},
    {"3 0 0 6", 3, "6"},
    {"3 1 1 2", 3, "1.33333"},
    {"3 10 20 31", 3, "20.3333"},
    {"2 100001 100000", 2, "100000"}, // an exact tie goes to the even digit
    {"1 +007", 1, "7"},
    {"10 1 2 3 4 5 6 7 8 9 10", 10, "5.5"},
    {"2 5 abc", 2, "5"},
};
INSTANTIATE_TEST_SUITE_P(Examples, Run, testing::ValuesIn(examples));

// Large means switch to scientific notation, and the mean is rounded once to single precision.
const Case scientific[] = {
    {"1 1000000", 1, "1e+06"},
    {"1 1234565", 1, "1.23456e+06"}, // an exact tie goes to the even digit
    {"1 2147483647", 1, "2.14748e+09"},
    {"1 200000501", 1, "2e+08"},                           // not 2.00001e+08
    {"3 639054490 639054490 639054491", 3, "6.39054e+08"}, // not 6.39055e+08
};
INSTANTIATE_TEST_SUITE_P(Scientific, Run, testing::ValuesIn(scientific));

// With no value above zero the mean is 0/0.
const Case no_positive_value[] = {
    {"", 0, not_a_number},
    {"0", 0, not_a_number},
    {"-3 1 2", 0, not_a_number},
    {"-2147483648 5", 0, not_a_number},
    {"abc", 0, not_a_number},
    {"2 -1 -5", 2, not_a_number},
    {"1 abc", 1, not_a_number},
    {"1 - 5", 1, not_a_number},
    {"1 0x10", 1, not_a_number},
    {"2 0x10 5", 2, not_a_number}, // 0x10 reads as 0 and leaves x10, which fails the next read
};
INSTANTIATE_TEST_SUITE_P(NoPositiveValue, Run, testing::ValuesIn(no_positive_value));

// A count above ten reads ten values and leaves the rest unread.
const Case count_above_ten[] = {
    {"11 1 2 3 4 5 6 7 8 9 10 1000", 10, "5.5"},
    {"1000000 1 2 3 4 5 6 7 8 9 10 1000", 10, "5.5"},
    {"99999999999 4",
     10,
     not_a_number}, // beyond the 32-bit range: the read fails, so 4 is never read
};
INSTANTIATE_TEST_SUITE_P(CountAboveTen, Run, testing::ValuesIn(count_above_ten));

// The sum of up to ten values of any size is exact.
const Case large_totals[] = {
    {"2 2000000000 2000000000", 2, "2e+09"},
    {"3 2147483647 2147483647 2", 3, "1.43166e+09"},
    {"10 2147483647 2147483647 2147483647 2147483647 2147483647 2147483647 2147483647 "
     "2147483647 2147483647 2147483647",
     10,
     "2.14748e+09"},
};
INSTANTIATE_TEST_SUITE_P(LargeTotals, Run, testing::ValuesIn(large_totals));

// A read that fails, or finds the input ended, takes nothing, and so does every read after it;
// the program still writes every prompt and the mean.
const Case short_or_bad_input[] = {
    {"3 4", 3, "4"},
    {"5 1 2", 5, "1.5"},
    {"3", 3, not_a_number},
    {"3 5abc 7", 3, "5"},
    {"2 1.5 4", 2, "1"},
    {"3 99999999999 5 7", 3, "2.14748e+09"},
    {"2 -99999999999 4", 2, not_a_number},
    {"1 " + std::string(1000000, '9'), 1, "2.14748e+09"},
    {"\xff\x00\x01\x7f 1 2"s, 0, not_a_number},
};
INSTANTIATE_TEST_SUITE_P(ShortOrBadInput, Run, testing::ValuesIn(short_or_bad_input));

// Any whitespace separates the numbers.
const Case whitespace[] = {
    {"2\t4\t\t6", 2, "5"},
    {"2\r\n4\r\n6\r\n", 2, "5"},
    {"\n\n  +2\v4\f6", 2, "5"},
};
INSTANTIATE_TEST_SUITE_P(Whitespace, Run, testing::ValuesIn(whitespace));

// The prompt reaches the console before the program waits for the value it asks for, and the
// mean arrives while the input is still open, as a person at a console would see them.
TEST(Prompt, ArrivesBeforeEachReadAndTheMeanBeforeTheInputEnds)
{
    Media media;
    std::string want;
    ASSERT_TRUE(media.send("3\n"));
    for (const char *value : {"4\n", "-2\n", "5\n"}) {
        want += "nr=";
        ASSERT_TRUE(media.await(want.size()))
            << "still waiting for a prompt after " << PrintToString(media.out);
        ASSERT_EQ(media.out, want);
        ASSERT_TRUE(media.send(value));
    }
    want += "Media aritmetica=4.5";
    EXPECT_TRUE(media.await(want.size()))
        << "no mean while the input is open, after " << PrintToString(media.out);
    EXPECT_EQ(media.finish(), exited(0));
    EXPECT_EQ(media.out, want);
    EXPECT_EQ(media.err, "");
}

// Output that cannot be written fails the run: one line on standard error and exit status 1.
// When the reader of the output goes away, SIGPIPE ends the program, unless it was started with
// SIGPIPE ignored; Windows has no SIGPIPE, and the write fails.
struct Lost {
    const char *name;
    Output output;
    bool sigpipe_ignored;
    std::string status;
    std::string err;
};

std::ostream &operator<<(std::ostream &os, const Lost &l)
{
    return os << l.name;
}

class LostOutput : public testing::TestWithParam<Lost> {};

TEST_P(LostOutput, FailsTheRun)
{
    const Lost &l = GetParam();
    // The first input loses a prompt before the first read; the second only the mean, which is
    // the last thing written.
    for (const char *input : {"3 1 2 3", "0"}) {
        SCOPED_TRACE(input);
        Media media(input, {Input::typed, l.output, l.sigpipe_ignored});
        EXPECT_EQ(media.finish(), l.status);
        EXPECT_EQ(media.err, l.err);
    }
}

const Lost lost[] = {
    {"DevFull", Output::full, false, exited(1), cannot_write("No space left on device")},
    {"Closed", Output::closed, false, exited(1), cannot_write("Bad file descriptor")},
    {"ReaderGone",
     Output::gone,
     false,
     windows ? exited(1) : killed(SIGPIPE),
     windows ? cannot_write("Invalid argument") : ""},
    {"ReaderGoneSigpipeIgnored",
     Output::gone,
     true,
     exited(1),
     cannot_write(windows ? "Invalid argument" : "Broken pipe")},
};
INSTANTIATE_TEST_SUITE_P(Output, LostOutput, testing::ValuesIn(lost));

// Input that cannot be read is taken for the end of the input: every prompt and the mean are
// still written, then the read's reason, and the run fails. The end of the input fails nothing.
// When the output is lost as well, the write's reason is the one line, given as soon as a prompt
// cannot be delivered, without waiting for input.
struct Streamed {
    const char *name;
    Streams streams;
    std::string typed; // what the input holds when the program starts
    std::string out;   // all it writes on standard output, when that is a pipe
    std::string status;
    std::string err;
};

std::ostream &operator<<(std::ostream &os, const Streamed &s)
{
    return os << s.name;
}

class StreamFailure : public testing::TestWithParam<Streamed> {};

TEST_P(StreamFailure, IsReportedWithItsReason)
{
    const Streamed &s = GetParam();
    Media media(s.typed, s.streams);
    EXPECT_EQ(media.finish(), s.status);
    EXPECT_EQ(media.out, spelt(s.out, media.out));
    EXPECT_EQ(media.err, s.err);
}

const std::string none = "Media aritmetica=" + not_a_number;

const Streamed streamed[] = {
    {"Directory",
     {Input::directory},
     "",
     none,
     exited(1),
     cannot_read(windows ? "Invalid argument" : "Is a directory")},
    {"Closed",
     {Input::closed},
     "",
     none,
     exited(1),
     cannot_read(windows ? "Invalid argument" : "Bad file descriptor")},
#ifndef MEDIA_WINDOWS // Wine waits for data on a non-blocking pipe rather than fail the read
    {"NothingReady",
     {Input::nonblocking},
     "",
     none,
     exited(1),
     cannot_read("Resource temporarily unavailable")},
    {"NothingReadyAfterAValue",
     {Input::nonblocking},
     "2 5 ",
     "nr=nr=Media aritmetica=5",
     exited(1),
     cannot_read("Resource temporarily unavailable")},
#endif
    {"DevNull", {Input::null}, "", none, exited(0), ""},
    {"EndsEarly", {Input::typed}, "3 4", "nr=nr=nr=Media aritmetica=4", exited(0), ""},
    {"NothingReadyOutputFull",
     {Input::nonblocking, Output::full},
     "3 1 ",
     "",
     exited(1),
     cannot_write("No space left on device")},
    {"NothingReadyOutputClosed",
     {Input::nonblocking, Output::closed},
     "3 1 ",
     "",
     exited(1),
     cannot_write("Bad file descriptor")},
    {"NothingReadyReaderGoneSigpipeIgnored",
     {Input::nonblocking, Output::gone, true},
     "3 1 ",
     "",
     exited(1),
     cannot_write(windows ? "Invalid argument" : "Broken pipe")},
    {"InputOpenOutputFull",
     {Input::held_open, Output::full},
     "3 ",
     "",
     exited(1),
     cannot_write("No space left on device")},
};
INSTANTIATE_TEST_SUITE_P(InputAndOutput, StreamFailure, testing::ValuesIn(streamed));

} // namespace
