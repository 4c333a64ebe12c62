// Runs the built media program as a user's shell would: standard input, output and error each on
// a pipe of the test's (or the output on /dev/full, closed, or with its reader gone), every signal
// at its default action, the output compared byte for byte, and the exit status checked.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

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

// Where the program's standard output goes.
enum class Output {
    pipe,   // a pipe the test reads
    full,   // /dev/full, where every write fails
    closed, // nowhere: the descriptor is closed
    gone,   // a pipe whose reading end the test has already closed
};

// Makes a pipe whose ends the program does not inherit (dup2 hands it the ends it should have).
bool make_pipe(int fds[2])
{
    return pipe(fds) == 0 && fcntl(fds[0], F_SETFD, FD_CLOEXEC) != -1 &&
           fcntl(fds[1], F_SETFD, FD_CLOEXEC) != -1;
}

// One run of the program.
class Media {
  public:
    std::string out; // everything the program has written on standard output so far
    std::string err; // and on standard error

    // Starts the program with standard input and error on pipes and standard output as `output`
    // says. The test ignores SIGPIPE so that a program that stops reading cannot end it; the
    // program gets every signal at its default action and none blocked, as a shell starts it,
    // except that SIGPIPE stays ignored when `pipe_ignored`.
    explicit Media(Output output = Output::pipe, bool pipe_ignored = false)
    {
        std::signal(SIGPIPE, SIG_IGN);
        bool piped_out = output == Output::pipe || output == Output::gone;
        int inp[2] = {-1, -1};
        int outp[2] = {-1, -1};
        int errp[2] = {-1, -1};
        if (make_pipe(inp) && fcntl(inp[1], F_SETFL, O_NONBLOCK) != -1 &&
            (!piped_out || make_pipe(outp)) && make_pipe(errp)) {
            why_ = spawn(inp[0], outp[1], errp[1], output, pipe_ignored);
        } else {
            why_ = "cannot make a pipe: "s + std::strerror(errno);
        }
        // The program has its own copies of its ends now; the test keeps the others.
        for (int fd : {inp[0], outp[1], errp[1]}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        to_ = inp[1];
        from_ = outp[0];
        errs_ = errp[0];
        if (!why_.empty()) {
            ADD_FAILURE() << "could not start " MEDIA ": " << why_;
            close_all();
        } else if (output == Output::gone) {
            close(from_);
            from_ = -1;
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
        close_all();
    }

    // Types `text` at the program; false if it would not take it in time.
    bool send(std::string_view text)
    {
        input_ += text;
        return pump([this] { return input_.empty(); });
    }

    // Waits until the program has written at least `size` bytes on standard output; false if it
    // did not in time.
    bool await(std::size_t size)
    {
        return pump([this, size] { return out.size() >= size; });
    }

    // Ends the input once it is all taken, collects the rest of what the program writes and says
    // how the run ended: exited(code), killed(signal), or why there is no status.
    std::string finish()
    {
        if (!why_.empty()) {
            return "could not start: " + why_;
        }
        closing_ = true;
        if (!pump([this] { return to_ < 0 && from_ < 0 && errs_ < 0; })) {
            return "no answer within " + std::to_string(patience.count()) + " s";
        }
        auto deadline = Clock::now() + patience;
        int status = 0;
        pid_t got = 0;
        while ((got = waitpid(pid_, &status, WNOHANG)) == 0 || (got < 0 && errno == EINTR)) {
            if (Clock::now() > deadline) {
                return "still running " + std::to_string(patience.count()) +
                       " s after closing its output";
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
    pid_t pid_ = -1;
    int to_ = -1;          // the program's standard input
    int from_ = -1;        // its standard output, when that is a pipe the test reads
    int errs_ = -1;        // its standard error
    std::string why_;      // why the program could not be started
    std::string input_;    // typed but not yet taken by the pipe
    bool closing_ = false; // close the input once it is all sent

    // Starts the program on the given descriptors; returns why it could not, or "" if it did.
    std::string spawn(int in_end, int out_end, int err_end, Output output, bool pipe_ignored)
    {
        posix_spawn_file_actions_t acts;
        posix_spawnattr_t attr;
        sigset_t defaults;
        sigset_t none;
        char *argv[] = {const_cast<char *>(MEDIA), nullptr};
        int e = posix_spawn_file_actions_init(&acts);
        if (e != 0) {
            return std::strerror(e);
        }
        e = posix_spawnattr_init(&attr);
        if (e != 0) {
            posix_spawn_file_actions_destroy(&acts);
            return std::strerror(e);
        }
        if (sigfillset(&defaults) != 0 || (pipe_ignored && sigdelset(&defaults, SIGPIPE) != 0) ||
            sigemptyset(&none) != 0) {
            e = errno;
        }
        if (e == 0) {
            e = posix_spawn_file_actions_adddup2(&acts, in_end, STDIN_FILENO);
        }
        if (e == 0 && output == Output::closed) {
            e = posix_spawn_file_actions_addclose(&acts, STDOUT_FILENO);
        } else if (e == 0 && output == Output::full) {
            e = posix_spawn_file_actions_addopen(&acts, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
        } else if (e == 0) {
            e = posix_spawn_file_actions_adddup2(&acts, out_end, STDOUT_FILENO);
        }
        if (e == 0) {
            e = posix_spawn_file_actions_adddup2(&acts, err_end, STDERR_FILENO);
        }
        if (e == 0) {
            e = posix_spawnattr_setsigdefault(&attr, &defaults);
        }
        if (e == 0) {
            e = posix_spawnattr_setsigmask(&attr, &none);
        }
        if (e == 0) {
            e = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        }
        if (e == 0) {
            e = posix_spawn(&pid_, MEDIA, &acts, &attr, argv, environ);
        }
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&acts);
        if (e != 0) {
            pid_ = -1;
            return std::strerror(e);
        }
        return "";
    }

    void close_all()
    {
        for (int *fd : {&to_, &from_, &errs_}) {
            if (*fd >= 0) {
                close(*fd);
                *fd = -1;
            }
        }
    }

    // Reads what has arrived on `fd` into `text`, and closes `fd` once it has ended.
    static void take(int &fd, std::string &text)
    {
        char buf[4096];
        ssize_t got = read(fd, buf, sizeof buf);
        if (got > 0) {
            text.append(buf, static_cast<std::size_t>(got));
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            close(fd);
            fd = -1;
        }
    }

    // Moves input in and output out until `done` holds; false if nothing more can move or the
    // program took longer than `patience`. The input is delivered, and closed when `closing_`,
    // whether or not the program's output is still open.
    template <class Done> bool pump(Done done)
    {
        auto deadline = Clock::now() + patience;
        for (;;) {
            if (closing_ && input_.empty() && to_ >= 0) {
                close(to_);
                to_ = -1;
            }
            if (done()) {
                return true;
            }
            pollfd fds[3] = {
                {from_, POLLIN, 0}, {errs_, POLLIN, 0}, {input_.empty() ? -1 : to_, POLLOUT, 0}};
            if (fds[0].fd < 0 && fds[1].fd < 0 && fds[2].fd < 0) {
                return false;
            }
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left <= 0ms) {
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
                ssize_t put = write(to_, input_.data(), input_.size());
                if (put > 0) {
                    input_.erase(0, static_cast<std::size_t>(put));
                } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
                    input_.clear(); // the program has stopped reading
                }
            }
            if (fds[0].revents != 0) {
                take(from_, out);
            }
            if (fds[1].revents != 0) {
                take(errs_, err);
            }
        }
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

// Stands for the mean 0/0, a not-a-number. On x86-64 the processor makes it negative, written
// "-nan", and only that is accepted; other processors may make it positive, written "nan".
const std::string any_nan = "nan";

struct Case {
    std::string input;
    int prompts;      // how many "nr=" come before the result
    std::string mean; // what follows "Media aritmetica="
};

std::ostream &operator<<(std::ostream &os, const Case &c)
{
    // Only the start of the input: one case types a million digits.
    return os << testing::PrintToString(c.input.substr(0, 40));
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
        Media media;
        media.send(split ? lines + "\n" : c.input);
        EXPECT_EQ(media.finish(), exited(0));
        EXPECT_EQ(media.err, "");
        std::string want = prompts(c.prompts) + "Media aritmetica=";
        if (c.mean == any_nan) {
#ifdef __x86_64__
            EXPECT_EQ(media.out, want + "-nan");
#else
            EXPECT_TRUE(media.out == want + "nan" || media.out == want + "-nan")
                << "output " << testing::PrintToString(media.out);
#endif
        } else {
            EXPECT_EQ(media.out, want + c.mean);
        }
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
    {"", 0, any_nan},
    {"0", 0, any_nan},
    {"-3 1 2", 0, any_nan},
    {"-2147483648 5", 0, any_nan},
    {"abc", 0, any_nan},
    {"2 -1 -5", 2, any_nan},
    {"1 abc", 1, any_nan},
    {"1 - 5", 1, any_nan},
    {"1 0x10", 1, any_nan},
};
INSTANTIATE_TEST_SUITE_P(NoPositiveValue, Run, testing::ValuesIn(no_positive_value));

// A count above ten reads ten values and leaves the rest unread.
const Case count_above_ten[] = {
    {"11 1 2 3 4 5 6 7 8 9 10 1000", 10, "5.5"},
    {"1000000 1 2 3 4 5 6 7 8 9 10 1000", 10, "5.5"},
    {"99999999999 4", 10, any_nan},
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
    {"3", 3, any_nan},
    {"3 5abc 7", 3, "5"},
    {"2 1.5 4", 2, "1"},
    {"3 99999999999 5 7", 3, "2.14748e+09"},
    {"2 -99999999999 4", 2, any_nan},
    {"1 " + std::string(1000000, '9'), 1, "2.14748e+09"},
    {"\xff\x00\x01\x7f 1 2"s, 0, any_nan},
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
            << "still waiting for a prompt after " << testing::PrintToString(media.out);
        ASSERT_EQ(media.out, want);
        ASSERT_TRUE(media.send(value));
    }
    want += "Media aritmetica=4.5";
    EXPECT_TRUE(media.await(want.size()))
        << "no mean while the input is open, after " << testing::PrintToString(media.out);
    EXPECT_EQ(media.finish(), exited(0));
    EXPECT_EQ(media.out, want);
    EXPECT_EQ(media.err, "");
}

// Output that cannot be written fails the run: one line on standard error and exit status 1.
// When the reader of the output goes away, SIGPIPE ends the program, unless it was started with
// SIGPIPE ignored.
struct Lost {
    const char *name;
    Output output;
    bool pipe_ignored;
    std::string status;
    int reason; // the error the line on standard error names, or 0 for no line
};

std::ostream &operator<<(std::ostream &os, const Lost &l)
{
    return os << l.name;
}

class LostOutput : public testing::TestWithParam<Lost> {};

TEST_P(LostOutput, FailsTheRun)
{
    const Lost &l = GetParam();
    std::string line =
        l.reason == 0 ? "" : "media: cannot write output: "s + std::strerror(l.reason) + "\n";
    // The first input loses a prompt before the first read; the second only the mean, which is
    // the last thing written.
    for (const char *input : {"3 1 2 3", "0"}) {
        SCOPED_TRACE(input);
        Media media(l.output, l.pipe_ignored);
        media.send(input);
        EXPECT_EQ(media.finish(), l.status);
        EXPECT_EQ(media.err, line);
    }
}

const Lost lost[] = {
    {"DevFull", Output::full, false, exited(1), ENOSPC},
    {"Closed", Output::closed, false, exited(1), EBADF},
    {"ReaderGone", Output::gone, false, killed(SIGPIPE), 0},
    {"ReaderGoneSigpipeIgnored", Output::gone, true, exited(1), EPIPE},
};
INSTANTIATE_TEST_SUITE_P(Output, LostOutput, testing::ValuesIn(lost));

} // namespace
