// Runs the built media program as a user's shell would: standard input, output and error each on
// a pipe of the test's, or in another state a shell can give them (a terminal, a file, a
// directory, /dev/null, /dev/full, closed, a reader gone), every signal at its default action and
// none blocked, no locale but the one a test names, the output compared byte for byte, and the
// exit status checked.
//
// Usage: media_test [GoogleTest options] PROGRAM [ARGUMENT...]
// The build gives the command that starts the program (its own media, or a cross-built one under
// an emulator), and tells the suite the platform that program is built for: MEDIA_SYSTEM and
// MEDIA_PROCESSOR as CMake names them, and MEDIA_LIBCXX, 1 for a program on LLVM's libc++;
// MEDIA_LOCPATH, where it made the comma-decimal locales; and MEDIA_PATIENCE, how many seconds
// the program may take to answer, which is longer where it starts under an emulator or valgrind.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char **environ;

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;
using testing::PrintToString;

// The command that starts the program under test, ending in a null pointer; empty when none was
// given.
std::vector<char *> command;

// How long the program may keep the test waiting before it counts as hung.
constexpr std::chrono::seconds patience{MEDIA_PATIENCE};

// The platform the program under test is built for.
const std::string platform = MEDIA_SYSTEM "/"s + MEDIA_PROCESSOR;
constexpr bool windows = std::string_view(MEDIA_SYSTEM) == "Windows";
constexpr bool libcxx = MEDIA_LIBCXX;

// How a run ended, in the words finish() uses.
std::string exited(int code)
{
    return "exit status " + std::to_string(code);
}

std::string killed(int sig)
{
    return "killed by signal " + std::to_string(sig) + " (" + strsignal(sig) + ")";
}

// What the systems that the suite knows do differently, each in one place. Windows is tested
// under Wine 8, and its facts are what Wine shows.
struct System {
    std::string_view name;      // as CMake names it
    std::string_view line_end;  // of a line on standard error, which is in text mode on Windows
    bool sigpipe;               // whether a write with no reader raises SIGPIPE
    std::string_view no_reader; // the reason such a write gives when it fails instead
    std::string_view directory; // the reason a read of a directory gives
    std::string_view closed;    // the reason a read of a closed standard input gives
    bool keeps_read_ahead;      // whether the C library keeps what it read ahead in a file
};

const System systems[] = {
    {.name = "Linux",
     .line_end = "\n",
     .sigpipe = true,
     .no_reader = "Broken pipe",
     .directory = "Is a directory",
     .closed = "Bad file descriptor",
     .keeps_read_ahead = false},
    // Wine hands a program whose standard input is closed a directory of its own.
    {.name = "Windows",
     .line_end = "\r\n",
     .sigpipe = false,
     .no_reader = "Invalid argument",
     .directory = "Invalid argument",
     .closed = "Invalid argument",
     .keeps_read_ahead = true},
};

// The facts of the program's system; those of none when the suite does not know it, and then the
// rows that need them are skipped.
const System &here = []() -> const System & {
    static const System unknown{};
    for (const System &known : systems) {
        if (known.name == MEDIA_SYSTEM) {
            return known;
        }
    }
    return unknown;
}();
const bool failures_known = !here.name.empty();

// The line the program writes on standard error when it cannot do what `doing` says ("write
// output" or "read input"), with the reason as the C library words it.
std::string cannot(std::string_view doing, std::string_view reason)
{
    return "media: cannot "s.append(doing).append(": ").append(reason).append(here.line_end);
}

// How a run ends when the reader of its output has gone, with SIGPIPE at its default action, and
// what it writes on standard error then: SIGPIPE ends it where there is one, and elsewhere the
// write fails.
const std::string reader_gone = here.sigpipe ? killed(SIGPIPE) : exited(1);
const std::string reader_gone_err = here.sigpipe ? "" : cannot("write output", here.no_reader);

// What differs between the platforms that the suite knows: the processor that the header of a
// program for it names (an ELF file's e_machine, a PE file's Machine), and how the mean 0/0 is
// written. That is a not-a-number, and whether it is written with its sign is the choice of the
// C library and the processor: GNU's C library, under either C++ library, writes the sign of the
// processor's default not-a-number, negative on x86 (32 and 64 bits) and positive on the others;
// Windows' C library writes nan for either sign. Expectations write it as `not_a_number`, which
// exact() replaces with the text of the program's platform.
struct Platform {
    std::string_view name; // as CMake names its system and processor
    unsigned machine;
    std::string_view nan;
};

const Platform platforms[] = {
    {"Linux/x86_64", EM_X86_64, "-nan"},
    {"Linux/i686", EM_386, "-nan"},
    {"Linux/aarch64", EM_AARCH64, "nan"},
    {"Linux/armv7l", EM_ARM, "nan"},
    {"Linux/armv5tel", EM_ARM, "nan"},
    {"Linux/mips64", EM_MIPS, "nan"},
    {"Linux/ppc64le", EM_PPC64, "nan"},
    {"Linux/riscv64", EM_RISCV, "nan"},
    {"Linux/s390x", EM_S390, "nan"},
    {"Windows/x86_64", 0x8664, "nan"}, // IMAGE_FILE_MACHINE_AMD64
};
const std::string not_a_number = "<nan>";

// `want` as the program's platform writes it, or nothing when it holds a not-a-number and the
// suite has no text for that platform.
std::optional<std::string> exact(std::string want)
{
    std::size_t at = want.find(not_a_number);
    if (at == std::string::npos) {
        return want;
    }
    for (const Platform &known : platforms) {
        if (known.name == platform) {
            return want.replace(at, not_a_number.size(), known.nan);
        }
    }
    return std::nullopt;
}

// What the program writes on standard output for a run that writes `prompts` prompts and then
// the mean `mean`.
std::string output(int prompts, const std::string &mean)
{
    std::string text;
    for (int i = 0; i < prompts; i++) {
        text += "nr=";
    }
    return text + "Media aritmetica=" + mean;
}

// A set-up call that fails ends the test with its reason and what the test was doing: `rc` is
// what a call that sets errno returned, or `e` the error number that a call such as posix_spawn
// returned.
template <class T> T check(T rc, const std::string &doing)
{
    if (rc == -1) {
        throw std::system_error(errno, std::generic_category(), doing);
    }
    return rc;
}

void check_error(int e, const std::string &doing)
{
    if (e != 0) {
        throw std::system_error(e, std::generic_category(), doing);
    }
}

// A descriptor, closed when it is reset or goes out of scope.
struct Fd {
    int fd = -1;

    Fd() = default;
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }

    void reset(int to = -1)
    {
        if (fd >= 0) {
            close(fd);
        }
        fd = to;
    }
};

// A pipe whose ends the program does not inherit; it gets its own copies by dup2.
void make_pipe(Fd &read_end, Fd &write_end, int flags, const std::string &doing)
{
    int fds[2];
    check(pipe2(fds, O_CLOEXEC | flags), doing);
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
}

// Where the program's standard input comes from.
enum class Input {
    typed,       // a pipe: what the test types, then the end of the input when finish() closes it
    held_open,   // a pipe holding what was typed, left open until the program has ended
    nonblocking, // the same, but a read that finds nothing there fails with EAGAIN
    terminal,    // a terminal that does not echo: what the test types, then Ctrl-D as a person
                 // ends the input there, once at the start of a line and twice after part of one
    terminal_held_open, // the same terminal, where the input never ends
    file,      // a file holding what was typed, which the test reads on from where it is left
    directory, // the root directory, which cannot be read: EISDIR
    closed,    // nothing: the descriptor is closed, EBADF
    null,      // /dev/null, which ends at once
};

// Where the program's standard output goes.
enum class Output {
    pipe,     // a pipe the test reads
    terminal, // a terminal the test reads: the input's, when that is a terminal too
    hung_up,  // a terminal whose other side the test has closed, as when its window closes
    full,     // /dev/full, where every write fails
    closed,   // nowhere: the descriptor is closed
    gone,     // a pipe whose reading end the test has already closed
};

// The program's standard input and output, whether it starts with SIGPIPE ignored, the locale
// that its environment names (unless a test names another, C.UTF-8, the C locale with UTF-8
// characters, in which Wine can open a program whose path is not ASCII), and the arguments it is
// given after the command.
struct Streams {
    Input input = Input::typed;
    Output output = Output::pipe;
    bool sigpipe_ignored = false;
    const char *locale = "C.UTF-8";
    std::vector<std::string> arguments{};
};

// Whether the program has a terminal for its standard input or output.
bool at_terminal(const Streams &streams)
{
    return streams.input == Input::terminal || streams.input == Input::terminal_held_open ||
           streams.output == Output::terminal || streams.output == Output::hung_up;
}

// The environment of a run: this process's own, less every variable that chooses a locale or a
// language, with LC_ALL and LANG set to `locale` and LOCPATH to where the build made the
// comma-decimal locales.
std::vector<std::string> environment(const char *locale)
{
    std::vector<std::string> env;
    for (char **var = environ; *var != nullptr; var++) {
        std::string_view v = *var;
        if (!v.starts_with("LC_") && !v.starts_with("LANG=") && !v.starts_with("LANGUAGE=") &&
            !v.starts_with("LOCPATH=")) {
            env.emplace_back(v);
        }
    }
    env.push_back("LC_ALL="s + locale);
    env.push_back("LANG="s + locale);
    env.push_back("LOCPATH="s + MEDIA_LOCPATH);
    return env;
}

// One run of the program.
class Media {
  public:
    std::string out;   // everything the program has written on standard output so far
    std::string err;   // and on standard error
    int err_reads = 0; // how many writes that took: each arrives as one read

    // Starts the program with its streams as `streams` says and standard error on a pipe that
    // keeps each write apart; what is `typed` is in its input from the start, as far as a pipe
    // holds it. The program gets every signal at its default action and none blocked, except
    // that SIGPIPE stays ignored when `streams.sigpipe_ignored`.
    explicit Media(std::string_view typed = "", const Streams &streams = {}) : input_(streams.input)
    {
        if (command.empty()) {
            throw std::invalid_argument("no program to test: give its command after the options");
        }
        Fd input; // the program's ends
        Fd output;
        Fd error;
        Fd terminal; // the program's side of its terminal, when it has one
        if (at_terminal(streams)) {
            open_terminal(terminal);
        }
        queue(typed);
        open_input(input, terminal);
        open_output(streams.output, output, terminal);
        make_pipe(err_, error, O_DIRECT, "making the pipe for standard error");
        spawn({input.fd, output.fd, error.fd}, streams);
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
        queue(text);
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
        if (input_ == Input::terminal) {
            queue(mid_line_ ? "\x04\x04" : "\x04");
        }
        bool sent = send("");
        if (input_ == Input::typed) {
            in_.reset();
        }
        bool ended = sent && pump([this] { return out_.fd < 0 && err_.fd < 0; });
        if (input_ != Input::file) {
            in_.reset();
        }
        if (!ended) {
            return "no answer within " + PrintToString(patience);
        }
        auto deadline = Clock::now() + patience;
        int status = 0;
        while (check(waitpid(pid_, &status, WNOHANG), "waiting for the program to end") == 0) {
            if (Clock::now() > deadline) {
                return "still running " + PrintToString(patience) + " after closing its output";
            }
            std::this_thread::sleep_for(1ms);
        }
        pid_ = -1;
        // Without WUNTRACED a status is either an exit or the end by a signal.
        return WIFEXITED(status) ? exited(WEXITSTATUS(status)) : killed(WTERMSIG(status));
    }

    // What a file given as the input still holds after where the program has left it.
    std::string rest()
    {
        std::string text;
        char buf[4096];
        while (auto got = check(read(in_.fd, buf, sizeof buf), "reading the input file on")) {
            text.append(buf, static_cast<std::size_t>(got));
        }
        return text;
    }

  private:
    pid_t pid_ = -1;
    Fd in_;       // the test's end of the program's standard input, when that is a pipe, a file or
                  // a terminal
    Fd out_;      // the test's end of its standard output, when the test reads that
    Fd err_;      // the test's end of its standard error
    Fd terminal_; // the test's side of the program's terminal, when it has one
    std::string unsent_;    // typed but not yet taken by the input
    bool mid_line_ = false; // whether what was typed last ends in the middle of a line
    Input input_;

    void queue(std::string_view text)
    {
        unsent_ += text;
        if (!text.empty()) {
            mid_line_ = text.back() != '\n';
        }
    }

    // Opens a terminal that does not echo what is typed at it, as a console with echo turned off:
    // the test's side in terminal_, which a read or write does not wait on, and the program's in
    // `program`.
    void open_terminal(Fd &program)
    {
        terminal_.reset(
            check(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK), "opening a terminal"));
        check(grantpt(terminal_.fd), "granting the terminal");
        check(unlockpt(terminal_.fd), "unlocking the terminal");
        std::array<char, 128> name{};
        check_error(ptsname_r(terminal_.fd, name.data(), name.size()), "naming the terminal");
        program.reset(
            check(open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC), "opening the terminal"));
        termios modes{};
        check(tcgetattr(program.fd, &modes), "reading the terminal's modes");
        modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        check(tcsetattr(program.fd, TCSANOW, &modes), "turning the terminal's echo off");
    }

    static int share(const Fd &fd, const std::string &doing)
    {
        return check(fcntl(fd.fd, F_DUPFD_CLOEXEC, 0), doing);
    }

    // Opens the program's standard input in `child`, and the test's end of it in in_; `terminal`
    // is the program's side of its terminal.
    void open_input(Fd &child, const Fd &terminal)
    {
        switch (input_) {
        case Input::typed:
        case Input::held_open:
        case Input::nonblocking:
            make_pipe(child, in_, 0, "making the pipe for standard input");
            check(fcntl(in_.fd, F_SETFL, O_NONBLOCK), "making the input pipe non-blocking");
            if (input_ == Input::nonblocking) {
                check(fcntl(child.fd, F_SETFL, O_NONBLOCK), "making the input non-blocking");
            }
            put();
            break;
        case Input::file:
            in_.reset(check(open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600),
                            "making the input file in /tmp"));
            while (!unsent_.empty()) {
                put();
            }
            check(lseek(in_.fd, 0, SEEK_SET), "rewinding the input file");
            child.reset(share(in_, "sharing the input file"));
            break;
        case Input::terminal:
        case Input::terminal_held_open:
            child.reset(share(terminal, "giving the program its terminal"));
            in_.reset(share(terminal_, "typing at the terminal"));
            put();
            break;
        case Input::directory:
            child.reset(check(open("/", O_RDONLY | O_CLOEXEC), "opening / as standard input"));
            break;
        case Input::closed:
            break;
        case Input::null:
            child.reset(check(open("/dev/null", O_RDONLY | O_CLOEXEC),
                              "opening /dev/null as standard input"));
            break;
        }
    }

    // Opens the program's standard output in `child`, and the test's end of it in out_;
    // `terminal` is the program's side of its terminal.
    void open_output(Output output, Fd &child, const Fd &terminal)
    {
        switch (output) {
        case Output::pipe:
            make_pipe(out_, child, 0, "making the pipe for standard output");
            break;
        case Output::terminal:
            child.reset(share(terminal, "giving the program its terminal"));
            out_.reset(share(terminal_, "reading the terminal"));
            break;
        case Output::hung_up:
            child.reset(share(terminal, "giving the program its terminal"));
            terminal_.reset();
            break;
        case Output::gone:
            make_pipe(out_, child, 0, "making the pipe for standard output");
            out_.reset(); // before the start, so that the program's first write fails
            break;
        case Output::full:
            child.reset(check(open("/dev/full", O_WRONLY | O_CLOEXEC),
                              "opening /dev/full as standard output"));
            break;
        case Output::closed:
            break;
        }
    }

    // Starts the command, followed by the arguments that `streams` names, with `fds` as its
    // standard input, output and error (closed where -1), and the environment of its locale.
    void spawn(const std::array<int, 3> &fds, const Streams &streams)
    {
        std::vector<char *> argv(command.begin(), command.end() - 1);
        for (const std::string &arg : streams.arguments) {
            argv.push_back(const_cast<char *>(arg.c_str()));
        }
        argv.push_back(nullptr);
        std::vector<std::string> env = environment(streams.locale);
        std::vector<char *> envp;
        envp.reserve(env.size() + 1);
        for (const std::string &var : env) {
            envp.push_back(const_cast<char *>(var.c_str()));
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t acts;
        posix_spawnattr_t attr;
        check_error(posix_spawn_file_actions_init(&acts), "setting up the program's descriptors");
        check_error(posix_spawnattr_init(&attr), "setting up the program's signals");
        for (int fd = 0; fd < 3; fd++) {
            int from = fds.at(static_cast<std::size_t>(fd));
            check_error(from < 0 ? posix_spawn_file_actions_addclose(&acts, fd)
                                 : posix_spawn_file_actions_adddup2(&acts, from, fd),
                        "giving the program descriptor " + std::to_string(fd));
        }
        sigset_t defaults;
        sigset_t none;
        check(sigfillset(&defaults), "filling a signal set");
        check(sigemptyset(&none), "emptying a signal set");
        if (streams.sigpipe_ignored) {
            check(sigdelset(&defaults, SIGPIPE), "leaving SIGPIPE ignored");
        }
        check_error(posix_spawnattr_setsigdefault(&attr, &defaults), "setting signals to default");
        check_error(posix_spawnattr_setsigmask(&attr, &none), "unblocking signals");
        check_error(posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK),
                    "setting the program's signals");
        pid_t pid = -1;
        int e = posix_spawnp(&pid, argv[0], &acts, &attr, argv.data(), envp.data());
        // These only free what the init calls took, and cannot fail on an initialised object.
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&acts);
        check_error(e, "starting "s + command[0]);
        pid_ = pid;
    }

    // Writes what the input takes of what is typed. A program that has stopped reading takes
    // all of it.
    void put()
    {
        ssize_t got = write(in_.fd, unsent_.data(), unsent_.size());
        if (got >= 0) {
            unsent_.erase(0, static_cast<std::size_t>(got));
        } else if (errno == EPIPE) {
            unsent_.clear();
        } else if (errno != EAGAIN) {
            check(got,
                  input_ == Input::file ? "writing the input file in /tmp"
                                        : "writing the program's input");
        }
    }

    // Reads what has arrived on `fd` into `text`, and closes `fd` once it has ended; returns
    // how much arrived. A terminal's output has ended when the program's side of it has closed,
    // and then a read of the test's side fails with EIO.
    static ssize_t take(Fd &fd, std::string &text)
    {
        char buf[4096];
        ssize_t got = read(fd.fd, buf, sizeof buf);
        if (got == -1 && errno == EIO) {
            got = 0;
        }
        check(got, "reading what the program wrote");
        if (got == 0) {
            fd.reset();
        }
        text.append(buf, static_cast<std::size_t>(got));
        return got;
    }

    // Moves input in and output out until `done` holds; false if nothing more can move or the
    // program took longer than `patience`.
    template <class Done> bool pump(Done done)
    {
        auto deadline = Clock::now() + patience;
        while (!done()) {
            pollfd fds[3] = {{out_.fd, POLLIN, 0},
                             {err_.fd, POLLIN, 0},
                             {unsent_.empty() ? -1 : in_.fd, POLLOUT, 0}};
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if ((fds[0].fd < 0 && fds[1].fd < 0 && fds[2].fd < 0) || left <= 0ms) {
                return false;
            }
            check(poll(fds, 3, static_cast<int>(left.count())), "waiting for the program");
            if (fds[2].revents != 0) {
                put();
            }
            if (fds[0].revents != 0) {
                take(out_, out);
            }
            if (fds[1].revents != 0 && take(err_, err) > 0) {
                err_reads++;
            }
        }
        return true;
    }
};

// The start of the reason a row gives when it is skipped on purpose on a platform the suite
// knows; CI fails any other skip.
const std::string on_purpose = "skipped on purpose: ";

// A run that fails writes its one line on standard error in a single write, so that lines from
// programs sharing the stream cannot interleave with it. Standard error is a pipe that keeps each
// write apart.
void expect_one_write(const Media &media)
{
    EXPECT_EQ(media.err_reads, media.err.empty() ? 0 : 1) << "writes of " << media.err;
}

// A row of a table whose rows have names is shown by its name, which ctest puts in the test's.
template <class Row>
requires requires(const Row &row)
{
    std::string_view(row.name);
}
std::ostream &operator<<(std::ostream &os, const Row &row)
{
    return os << row.name;
}

struct Case {
    std::string input;
    int prompts;      // how many "nr=" come before the result
    std::string mean; // what follows "Media aritmetica="
};

// A case is named by its input, which ctest puts in the test's name; one that types a million
// digits by its start.
std::ostream &operator<<(std::ostream &os, const Case &c)
{
    if (c.input.size() > 100) {
        return os << PrintToString(c.input.substr(0, 40) + "...");
    }
    return os << PrintToString(c.input);
}

// What the program writes for `c`, as its platform writes it; nothing if the suite does not know.
std::optional<std::string> written(const Case &c)
{
    return exact(output(c.prompts, c.mean));
}

// Under Wine, a program whose standard streams are a bare pseudo-terminal writes nothing and waits
// (at a terminal emulator, which answers Wine's console, it runs as from a pipe).
const std::string wine_terminal = "Wine runs no program at a bare pseudo-terminal";

// Whether a person can type `input` at a terminal as it stands: printable text, spaces, tabs and
// line breaks, in lines that the terminal holds (4095 characters on Linux). A terminal acts on its
// control characters (Ctrl-D ends the input, DEL erases, a carriage return is a line break) rather
// than handing them over.
bool typeable(const std::string &input)
{
    std::size_t line = 0;
    for (char ch : input) {
        line = ch == '\n' ? 0 : line + 1;
        if (line >= 4095 || (ch != '\n' && ch != '\t' && (ch < ' ' || ch > '~'))) {
            return false;
        }
    }
    return true;
}

class Run : public testing::TestWithParam<Case> {};

// Each input is typed on one line with spaces and no final line break, then with a line break
// after every number, with standard input and output as `streams` says; the output must be the
// same both ways.
void expect_written(const Case &c, const Streams &streams)
{
    std::optional<std::string> want = written(c);
    if (!want) {
        GTEST_SKIP() << "no expectation for the not-a-number on " << platform;
    }
    std::string lines = c.input;
    for (char &ch : lines) {
        if (ch == ' ') {
            ch = '\n';
        }
    }
    for (bool split : {false, true}) {
        SCOPED_TRACE(split ? "a line a number" : "all on one line");
        Media media(split ? lines + "\n" : c.input, streams);
        EXPECT_EQ(media.finish(), exited(0));
        EXPECT_EQ(media.err, "");
        EXPECT_EQ(media.out, *want);
    }
}

TEST_P(Run, WritesPromptsAndMean)
{
    expect_written(GetParam(), {});
}

// At a terminal, which hands over a line at a time, the program writes the same bytes as to a
// pipe. The input ends as a person ends it there, with Ctrl-D.
TEST_P(Run, WritesTheSameAtATerminal)
{
    if (windows) {
        GTEST_SKIP() << on_purpose << wine_terminal;
    }
    if (!typeable(GetParam().input)) {
        GTEST_SKIP() << on_purpose << "a person cannot type this input at a terminal";
    }
    expect_written(GetParam(), {.input = Input::terminal, .output = Output::terminal});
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
    {"1 1500000", 1, "1.5e+06"},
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
    {"3 abc 4 6", 3, not_a_number},
    {"2 1.5 4", 2, "1"},
    {"1 99999999999", 1, "2.14748e+09"},
    {"3 99999999999 5 7", 3, "2.14748e+09"},
    {"2 -99999999999 4", 2, not_a_number},
    {"1 " + std::string(1000000, '9'), 1, "2.14748e+09"},
    {"\xff\x00\x01\x7f 1 2"s, 0, not_a_number},
};
INSTANTIATE_TEST_SUITE_P(ShortOrBadInput, Run, testing::ValuesIn(short_or_bad_input));

// A number ends at the first character that cannot extend it, which is left for the next read,
// whatever it is and however it is glued to the digits. Each row says what a reader that takes a
// word, a line, a C string or a wider number at a time, or reads more than decimal digits, would
// read instead.
const Case where_a_number_ends[] = {
    {"2 4-3 6", 2, "4"},           // -3 is the second value: not the word 4-3 as 4, then 6
    {"2 4+6 1", 2, "5"},           // +6 likewise: not 4 then 1
    {"3 5,7 2", 3, "5"},           // a comma fails the next read: not a decimal comma (5.7) or 57
    {"2 1e3 4", 2, "1"},           // no exponent: 1, then e3 fails the next read; not 1000
    {"2 .5 4", 2, not_a_number},   // a point cannot start a number: not 0.5
    {"2 --5 3", 2, not_a_number},  // one sign at most: the read fails, and 3 is never read
    {"3x 1 2 3", 3, not_a_number}, // x, left after the count, fails the first value's read
    {"1 010", 1, "10"},            // leading zeros are decimal: not octal 8
    {"010 1 2 3 4 5 6 7 8 9 10", 10, "5.5"}, // a count of ten, not eight
    {"2 5\0 7"s, 2, "5"},  // a NUL byte is a character like another: not the end of a string
    {"2 5\xa0 7", 2, "5"}, // a no-break space (Latin-1's) is not whitespace, whatever the locale
    {"2 2147483648 5", 2, "2.14748e+09"}, // the bound, and the read fails: not wrapped to -2^31
    {"2 -2147483649 5", 2, not_a_number}, // the bound, not counted: not wrapped to 2^31 - 1
    {"2 -2147483648 5", 2, "5"},          // the smallest value reads, and is not counted
};
INSTANTIATE_TEST_SUITE_P(WhereANumberEnds, Run, testing::ValuesIn(where_a_number_ends));

// However many digits a number takes, leading zeros do not count towards its range, across the
// C library's buffers.
const std::string zeros(100000, '0');
const Case long_small_numbers[] = {
    {"1 " + zeros + "5", 1, "5"},
    {"2 -" + zeros + "1 +" + zeros + "4", 2, "4"},
    {zeros + "3 1 2 3", 3, "2"},
};
INSTANTIATE_TEST_SUITE_P(LongSmallNumbers, Run, testing::ValuesIn(long_small_numbers));

// Any whitespace separates the numbers.
const Case whitespace[] = {
    {"2\t4\t\t6", 2, "5"},
    {"2\r\n4\r\n6\r\n", 2, "5"},
    {"\n\n  +2\v4\f6", 2, "5"},
};
INSTANTIATE_TEST_SUITE_P(Whitespace, Run, testing::ValuesIn(whitespace));

// Once it has read all it asks for, the program ends without waiting for the input to end, as
// it must at a console, where the input ends only when the user says so.
class InputLeftOpen : public testing::TestWithParam<Case> {};

void expect_ended(const Case &c, const Streams &streams)
{
    std::optional<std::string> want = written(c);
    if (!want) {
        GTEST_SKIP() << "no expectation for the not-a-number on " << platform;
    }
    Media media(c.input, streams);
    EXPECT_EQ(media.finish(), exited(0));
    EXPECT_EQ(media.err, "");
    EXPECT_EQ(media.out, *want);
}

TEST_P(InputLeftOpen, EndsOnceAllIsRead)
{
    expect_ended(GetParam(), {.input = Input::held_open});
}

TEST_P(InputLeftOpen, EndsOnceAllIsReadAtATerminal)
{
    if (windows) {
        GTEST_SKIP() << on_purpose << wine_terminal;
    }
    if (!GetParam().input.ends_with('\n')) {
        GTEST_SKIP() << on_purpose << "a terminal hands over no part of a line before its end";
    }
    expect_ended(GetParam(), {.input = Input::terminal_held_open, .output = Output::terminal});
}

const Case left_open[] = {
    {"1 5\n", 1, "5"},
    {"3 4 -2 5\n", 3, "4.5"},
    {"0\n", 0, not_a_number},
    {"2 5 abc\n", 2, "5"},                         // the read that fails ends the reading
    {"11 1 2 3 4 5 6 7 8 9 10 1000\n", 10, "5.5"}, // and so does the tenth number
    {"1 5\n\n", 1, "5"},                           // more than the program reads
    // A line typed in part: the program does not wait for the rest of the line, which never
    // comes, after a read that fails or after the last number.
    {"2 5 abc", 2, "5"},
    {"3 1 2.", 3, "1.5"},
    {"1 5 ", 1, "5"},
};
INSTANTIATE_TEST_SUITE_P(LeftOpen, InputLeftOpen, testing::ValuesIn(left_open));

// The program takes nothing from its environment: under a locale whose decimal point is a comma
// and whose thousands are grouped by a full stop, it reads, writes and fails exactly as under C.
class Locale : public testing::TestWithParam<const char *> {};

TEST_P(Locale, ChangesNothing)
{
    const char *locale = GetParam();
    // The locale must exist where the program runs, or a program that took it could only fail to.
    std::string made = MEDIA_LOCPATH "/"s + locale + "/LC_NUMERIC";
    ASSERT_EQ(access(made.c_str(), R_OK), 0) << made << ": " << std::strerror(errno);
    struct Row {
        const char *input;
        Input from;
    };
    for (auto [input, from] : {Row{"3 1 1 2", Input::typed},
                               Row{"1 1500000", Input::typed},
                               Row{"2 1.000 5", Input::typed},
                               Row{"3 4 -2 5", Input::typed},
                               Row{"", Input::directory}}) {
        SCOPED_TRACE(input);
        Media c(input, {.input = from});
        Media in_locale(input, {.input = from, .locale = locale});
        std::string status = c.finish();
        EXPECT_EQ(in_locale.finish(), status);
        EXPECT_EQ(in_locale.out, c.out);
        EXPECT_EQ(in_locale.err, c.err);
    }
}

INSTANTIATE_TEST_SUITE_P(CommaDecimal, Locale, testing::Values("ro_RO.UTF-8", "de_DE.UTF-8"));

// The prompt reaches the console before the program waits for the value it asks for, and the
// mean arrives while the input is still open, as a person at a console would see them: from a
// pipe and at a terminal.
class Prompt : public testing::TestWithParam<Streams> {};

TEST_P(Prompt, ArrivesBeforeEachReadAndTheMeanBeforeTheInputEnds)
{
    if (windows && at_terminal(GetParam())) {
        GTEST_SKIP() << on_purpose << wine_terminal;
    }
    Media media("", GetParam());
    std::string want;
    ASSERT_TRUE(media.send("3\n"));
    for (const char *value : {"4\n", "-2\n", "5\n"}) {
        want += "nr=";
        ASSERT_TRUE(media.await(want.size()))
            << "still waiting for a prompt after " << PrintToString(media.out);
        ASSERT_EQ(media.out, want);
        ASSERT_TRUE(media.send(value));
    }
    want = output(3, "4.5");
    EXPECT_TRUE(media.await(want.size()))
        << "no mean while the input is open, after " << PrintToString(media.out);
    EXPECT_EQ(media.finish(), exited(0));
    EXPECT_EQ(media.out, want);
    EXPECT_EQ(media.err, "");
}

INSTANTIATE_TEST_SUITE_P(Console, Prompt,
                         testing::Values(Streams{}, Streams{.input = Input::terminal,
                                                            .output = Output::terminal}),
                         [](const testing::TestParamInfo<Streams> &row) {
                             return at_terminal(row.param) ? "Terminal" : "Pipe";
                         });

// The program under test, the last word of its command, is built for its platform's processor.
TEST(Program, IsBuiltForItsPlatform)
{
    const Platform *known = nullptr;
    for (const Platform &p : platforms) {
        if (p.name == platform) {
            known = &p;
        }
    }
    if (known == nullptr || command.empty()) {
        GTEST_SKIP() << "no expectation for the processor on " << platform;
    }
    const char *program = command.at(command.size() - 2);
    std::ifstream file(program, std::ios::binary);
    std::string head(4096, '\0');
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    ASSERT_GE(file.gcount(), 64) << program << " is too short for a program";
    // Two bytes at `at`, in the byte order that `big` says.
    auto half = [&head](std::size_t at, bool big) -> unsigned {
        auto byte = [&head](std::size_t i) -> unsigned {
            return static_cast<unsigned char>(head.at(i));
        };
        return big ? byte(at) << 8U | byte(at + 1) : byte(at + 1) << 8U | byte(at);
    };
    unsigned machine = 0;
    if (head.starts_with(ELFMAG)) {
        machine = half(18, head[EI_DATA] == ELFDATA2MSB);
    } else if (head.starts_with("MZ")) {
        std::size_t pe = half(0x3c, false) | half(0x3e, false) << 16U;
        ASSERT_EQ(head.substr(pe, 4), "PE\0\0"s) << program << " is not a PE program";
        machine = half(pe + 4, false);
    }
    EXPECT_EQ(machine, known->machine) << program << " is not built for " << platform;
}

// Arguments change nothing: the program reads its numbers from standard input whatever it is
// given after its name, an option, a number or an empty string among them.
TEST(Arguments, ChangeNothing)
{
    const std::vector<std::string> lists[] = {
        {"--help"}, {"-h"}, {"5"}, {""}, {"--", "3 1 2", "-"}};
    for (const std::vector<std::string> &arguments : lists) {
        for (const char *input : {"3 4 -2 5", "abc"}) {
            SCOPED_TRACE(PrintToString(arguments) + " with " + input);
            Media bare(input);
            Media given(input, {.arguments = arguments});
            std::string status = bare.finish();
            EXPECT_EQ(given.finish(), status);
            EXPECT_EQ(given.out, bare.out);
            EXPECT_EQ(given.err, bare.err);
        }
    }
}

// From a file, what the program has not read is left where the next reader of the file, as in
// `( media; cat ) < file`, finds it, when the program ends by exiting. The C library reads the
// file a block at a time and gives back what it did not use as the program exits, which SIGPIPE
// does not let it do. Under Wine the C library keeps all it read.
TEST(File, LeavesWhatIsNotReadToTheNextReader)
{
    if (!failures_known) {
        GTEST_SKIP() << "no expectation for a file on " << platform;
    }
    struct Row {
        const char *name;
        Streams streams;
        std::string status;
        std::string rest; // what the file holds after the program, unless its C library keeps that
    };
    for (const Row &row : {
             Row{"ReadToTheEnd", {.input = Input::file}, exited(0), " 1000"},
             Row{"ReaderGone", {.input = Input::file, .output = Output::gone}, reader_gone, ""},
             Row{"ReaderGoneSigpipeIgnored",
                 {.input = Input::file, .output = Output::gone, .sigpipe_ignored = true},
                 exited(1),
                 " 1 2 3 4 5 6 7 8 9 10 1000"},
         }) {
        SCOPED_TRACE(row.name);
        Media media("11 1 2 3 4 5 6 7 8 9 10 1000", row.streams);
        EXPECT_EQ(media.finish(), row.status);
        EXPECT_EQ(media.rest(), here.keeps_read_ahead ? "" : row.rest);
    }
}

// Output that cannot be written fails the run: one line on standard error and exit status 1.
// When the reader of the output goes away, SIGPIPE ends the program, unless it was started with
// SIGPIPE ignored; Windows has no SIGPIPE, and the write fails.
struct Lost {
    const char *name;
    Streams streams;
    std::string status;
    std::string err;
};

class LostOutput : public testing::TestWithParam<Lost> {};

TEST_P(LostOutput, FailsTheRun)
{
    const Lost &l = GetParam();
    if (!failures_known) {
        GTEST_SKIP() << "no expectation for a failure on " << platform;
    }
    // The first input loses a prompt before the first read; the second only the mean, which is
    // the last thing written.
    for (const char *input : {"3 1 2 3", "0"}) {
        SCOPED_TRACE(input);
        Media media(input, l.streams);
        EXPECT_EQ(media.finish(), l.status);
        EXPECT_EQ(media.err, l.err);
        expect_one_write(media);
    }
}

const Lost lost[] = {
    {"DevFull",
     {.output = Output::full},
     exited(1),
     cannot("write output", "No space left on device")},
    {"Closed",
     {.output = Output::closed},
     exited(1),
     cannot("write output", "Bad file descriptor")},
    {"ReaderGone", {.output = Output::gone}, reader_gone, reader_gone_err},
    {"ReaderGoneSigpipeIgnored",
     {.output = Output::gone, .sigpipe_ignored = true},
     exited(1),
     cannot("write output", here.no_reader)},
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

class StreamFailure : public testing::TestWithParam<Streamed> {};

TEST_P(StreamFailure, IsReportedWithItsReason)
{
    const Streamed &s = GetParam();
    std::optional<std::string> out = exact(s.out);
    if (!failures_known || !out) {
        GTEST_SKIP() << "no expectation for a failure on " << platform;
    }
    if (windows && s.streams.input == Input::nonblocking && s.streams.output == Output::pipe) {
        GTEST_SKIP() << on_purpose
                     << "Wine waits for data on a non-blocking pipe rather than fail the read";
    }
    if (windows && at_terminal(s.streams)) {
        GTEST_SKIP() << on_purpose << wine_terminal;
    }
    if (windows && s.streams.input == Input::closed && s.streams.output == Output::closed) {
        GTEST_SKIP() << on_purpose
                     << "Wine puts a socket of its own where the closed output was, the program "
                        "writes into it, and what follows differs from run to run";
    }
    Media media(s.typed, s.streams);
    EXPECT_EQ(media.finish(), s.status);
    EXPECT_EQ(media.out, *out);
    EXPECT_EQ(media.err, s.err);
    expect_one_write(media);
}

const std::string eagain = "Resource temporarily unavailable";

const Streamed streamed[] = {
    {"Directory",
     {.input = Input::directory},
     "",
     output(0, not_a_number),
     exited(1),
     cannot("read input", here.directory)},
    {"Closed",
     {.input = Input::closed},
     "",
     output(0, not_a_number),
     exited(1),
     cannot("read input", here.closed)},
    {"NothingReady",
     {.input = Input::nonblocking},
     "",
     output(0, not_a_number),
     exited(1),
     cannot("read input", eagain)},
    {"NothingReadyAfterAValue",
     {.input = Input::nonblocking},
     "2 5 ",
     output(2, "5"),
     exited(1),
     cannot("read input", eagain)},
    // libc++ converts the digits after the read that failed, and the conversion's ERANGE takes the
    // place of the read's EAGAIN in errno before the program can see it.
    {"NothingReadyAfterANumberBeyond64Bits",
     {.input = Input::nonblocking},
     "2 99999999999999999999",
     output(2, "2.14748e+09"),
     exited(1),
     cannot("read input", libcxx ? "Numerical result out of range" : eagain)},
    // The read that ends the last number, the count's or a value's, is the one that fails.
    {"NothingReadyRightAfterTheCount",
     {.input = Input::nonblocking},
     "3",
     output(3, not_a_number),
     exited(1),
     cannot("read input", eagain)},
    {"NothingReadyRightAfterTheLastNumber",
     {.input = Input::nonblocking},
     "2 4 5",
     output(2, "4.5"),
     exited(1),
     cannot("read input", eagain)},
    {"DevNull", {.input = Input::null}, "", output(0, not_a_number), exited(0), ""},
    // At a terminal, Ctrl-D at the start of a line ends the input; one whose other side has
    // closed, as when its window closes, takes no output.
    {"TerminalEndsEarly",
     {.input = Input::terminal, .output = Output::terminal},
     "3 4\n",
     output(3, "4"),
     exited(0),
     ""},
    {"TerminalHungUp",
     {.output = Output::hung_up},
     "3 1 2 3",
     "",
     exited(1),
     cannot("write output", "Input/output error")},
    {"EndsEarly", {}, "3 4", output(3, "4"), exited(0), ""},
    {"DirectoryOutputFull",
     {.input = Input::directory, .output = Output::full},
     "",
     "",
     exited(1),
     cannot("write output", "No space left on device")},
    {"NothingReadyOutputFull",
     {.input = Input::nonblocking, .output = Output::full},
     "3 1 ",
     "",
     exited(1),
     cannot("write output", "No space left on device")},
    {"NothingReadyOutputClosed",
     {.input = Input::nonblocking, .output = Output::closed},
     "3 1 ",
     "",
     exited(1),
     cannot("write output", "Bad file descriptor")},
    {"NothingReadyReaderGoneSigpipeIgnored",
     {.input = Input::nonblocking, .output = Output::gone, .sigpipe_ignored = true},
     "3 1 ",
     "",
     exited(1),
     cannot("write output", here.no_reader)},
    {"InputOpenOutputFull",
     {.input = Input::held_open, .output = Output::full},
     "3 ",
     "",
     exited(1),
     cannot("write output", "No space left on device")},
    {"InputAndOutputClosed",
     {.input = Input::closed, .output = Output::closed},
     "",
     "",
     exited(1),
     cannot("write output", "Bad file descriptor")},
};
INSTANTIATE_TEST_SUITE_P(InputAndOutput, StreamFailure, testing::ValuesIn(streamed));

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    // A descriptor that the tests open must not take the place of a standard stream that this
    // process was started without, where a child's file actions would replace it.
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", O_RDWR) != fd) {
            std::perror("media_test: /dev/null");
            return 1;
        }
    }
    // A program that stops reading must not end the test, and the test waits for the program
    // however SIGCHLD was left by whoever started it: ignored, it would reap the program itself.
    if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR || std::signal(SIGCHLD, SIG_DFL) == SIG_ERR) {
        std::perror("media_test: signal");
        return 1;
    }
    if (argc > 1) {
        command.assign(argv + 1, argv + argc);
        command.push_back(nullptr);
    }
    return RUN_ALL_TESTS();
}
