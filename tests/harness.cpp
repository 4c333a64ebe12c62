// The process plumbing of the tests: starting the program with each standard stream in the state
// a test asks for, moving what is typed in and what is written out, and telling how it ended.
#include "harness.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char **environ;

using namespace std::chrono_literals;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;
using testing::PrintToString;

namespace {

// The command that starts the program under test, ending in a null pointer; empty when none was
// given.
std::vector<char *> command;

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

// A pipe whose ends the program does not inherit; it gets its own copies by dup2.
void make_pipe(Fd &read_end, Fd &write_end, int flags, const std::string &doing)
{
    int fds[2];
    check(pipe2(fds, O_CLOEXEC | flags), doing);
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
}

int share(const Fd &fd, const std::string &doing)
{
    return check(fcntl(fd.fd, F_DUPFD_CLOEXEC, 0), doing);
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

// Reads what has arrived on `fd` into `text`, and closes `fd` once it has ended; returns how much
// arrived. A terminal's output has ended when the program's side of it has closed, and then a
// read of the test's side fails with EIO.
ssize_t take(Fd &fd, std::string &text)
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

// The folder for temporary files: TMPDIR's, as every program's.
std::string temporary()
{
    const char *dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

} // namespace

std::string program()
{
    return command.empty() ? "" : command.at(command.size() - 2);
}

std::string exited(int code)
{
    return "exit status " + std::to_string(code);
}

std::string killed(int sig)
{
    return "killed by signal " + std::to_string(sig) + " (" + strsignal(sig) + ")";
}

bool at_terminal(const Streams &streams)
{
    auto terminal = [](Sink sink) { return sink == Sink::terminal || sink == Sink::hung_up; };
    return streams.input == Input::terminal || streams.input == Input::terminal_held_open ||
           terminal(streams.output) || terminal(streams.error) || streams.controlling_terminal;
}

bool typeable(std::string_view input)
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

void Fd::reset(int to)
{
    if (fd >= 0) {
        close(fd);
    }
    fd = to;
}

Link::~Link()
{
    if (!path.empty()) {
        unlink(path.c_str());
        rmdir(path.substr(0, path.rfind('/')).c_str());
    }
}

void Link::make(const std::string &to)
{
    std::string dir = temporary() + "/media_test.XXXXXX";
    check(mkdtemp(dir.data()) == nullptr ? -1 : 0, "making a folder for a link in " + dir);
    std::string link = dir + (to.ends_with(".exe") ? "/mean.exe" : "/mean");
    std::string target = std::filesystem::absolute(to);
    if (symlink(target.c_str(), link.c_str()) == -1) {
        int e = errno;
        rmdir(dir.c_str());
        throw std::system_error(e, std::generic_category(), "linking " + link + " to " + target);
    }
    path = link;
}

Media::Media(std::string_view typed, const Streams &streams)
    : job_(streams.job), input_(streams.input)
{
    Fd input; // the program's ends
    Fd output;
    Fd error;
    Fd terminal;      // the program's side of its terminal, when it has one
    std::string name; // and that terminal's name
    if (at_terminal(streams)) {
        open_terminal(terminal, name);
    }
    queue(typed);
    open_input(input, terminal);
    open_sink(streams.output, 1, output, out_, terminal);
    open_sink(streams.error, 2, error, err_, terminal);
    if (streams.controlling_terminal) {
        tty_.reset(share(terminal_, "reading the controlling terminal"));
    }
    spawn({input.fd, output.fd, error.fd}, streams, streams.controlling_terminal ? name : "");
}

Media::~Media()
{
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool Media::send(std::string_view text)
{
    queue(text);
    return pump([this] { return unsent_.empty(); });
}

bool Media::await(std::size_t size)
{
    return pump([this, size] { return out.size() >= size; });
}

std::string Media::finish()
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
    while (!status_) {
        int status = 0;
        if (check(waitpid(pid_, &status, WNOHANG), "waiting for the program to end") != 0) {
            status_ = status;
        } else if (Clock::now() > deadline) {
            return "still running " + PrintToString(patience) + " after closing its output";
        } else {
            std::this_thread::sleep_for(1ms);
        }
    }
    if (file_.fd >= 0) {
        check(lseek(file_.fd, 0, SEEK_SET), "rewinding the output file");
        while (take(file_, out) > 0) {
        }
    }
    // What the controlling terminal holds has arrived by now; it has ended once the session has.
    char buf[4096];
    ssize_t got = 0;
    while (tty_.fd >= 0 && (got = read(tty_.fd, buf, sizeof buf)) > 0) {
        tty.append(buf, static_cast<std::size_t>(got));
    }
    if (got == -1 && errno != EAGAIN && errno != EIO) {
        check(got, "reading the controlling terminal");
    }
    // Only a status that is an exit or the end by a signal is kept.
    std::string how =
        WIFEXITED(*status_) ? exited(WEXITSTATUS(*status_)) : killed(WTERMSIG(*status_));
    if (modes_ && terminal_.fd >= 0) {
        termios now{};
        check(tcgetattr(terminal_.fd, &now), "reading the terminal's modes again");
        if (now.c_iflag != modes_->c_iflag || now.c_oflag != modes_->c_oflag ||
            now.c_cflag != modes_->c_cflag || now.c_lflag != modes_->c_lflag ||
            std::memcmp(now.c_cc, modes_->c_cc, sizeof now.c_cc) != 0) {
            how += ", leaving the terminal's modes changed";
        }
    }
    return how;
}

void Media::signal(int sig)
{
    check(kill(job_ ? -pid_ : pid_, sig), "sending the program signal " + std::to_string(sig));
}

bool Media::stop(int sig)
{
    signal(sig);
    auto deadline = Clock::now() + patience;
    while (Clock::now() < deadline) {
        int status = 0;
        if (check(waitpid(pid_, &status, WNOHANG | WUNTRACED), "waiting for the program to stop") !=
            0) {
            if (WIFSTOPPED(status)) {
                return true;
            }
            status_ = status;
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

std::string Media::rest()
{
    std::string text;
    char buf[4096];
    while (auto got = check(read(in_.fd, buf, sizeof buf), "reading the input file on")) {
        text.append(buf, static_cast<std::size_t>(got));
    }
    return text;
}

void Media::queue(std::string_view text)
{
    unsent_ += text;
    if (!text.empty()) {
        mid_line_ = text.back() != '\n';
    }
}

// Opens a terminal that does not echo what is typed at it, as a console with echo turned off: the
// test's side in terminal_, which a read or write does not wait on, and the program's in
// `program`.
void Media::open_terminal(Fd &program, std::string &name)
{
    terminal_.reset(
        check(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK), "opening a terminal"));
    check(grantpt(terminal_.fd), "granting the terminal");
    check(unlockpt(terminal_.fd), "unlocking the terminal");
    std::array<char, 128> path{};
    check_error(ptsname_r(terminal_.fd, path.data(), path.size()), "naming the terminal");
    name = path.data();
    program.reset(check(open(path.data(), O_RDWR | O_NOCTTY | O_CLOEXEC), "opening the terminal"));
    termios modes{};
    check(tcgetattr(program.fd, &modes), "reading the terminal's modes");
    modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    check(tcsetattr(program.fd, TCSANOW, &modes), "turning the terminal's echo off");
    check(tcgetattr(program.fd, &modes), "reading the terminal's modes");
    modes_ = modes;
}

// Opens the program's standard input in `child`, and the test's end of it in in_; `terminal` is
// the program's side of its terminal.
void Media::open_input(Fd &child, const Fd &terminal)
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
        in_.reset(check(open(temporary().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600),
                        "making the input file in " + temporary()));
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
        child.reset(
            check(open("/dev/null", O_RDONLY | O_CLOEXEC), "opening /dev/null as standard input"));
        break;
    }
}

// Opens the program's standard output (`fd` 1) or error (2) in `child`, and the test's end of it
// in `reader`; `terminal` is the program's side of its terminal. A pipe for standard error keeps
// each write apart.
void Media::open_sink(Sink sink, int fd, Fd &child, Fd &reader, const Fd &terminal)
{
    std::string stream = fd == 1 ? "standard output" : "standard error";
    switch (sink) {
    case Sink::pipe:
        make_pipe(reader, child, fd == 2 ? O_DIRECT : 0, "making the pipe for " + stream);
        break;
    case Sink::terminal:
        child.reset(share(terminal, "giving the program its terminal"));
        reader.reset(share(terminal_, "reading the terminal"));
        break;
    case Sink::hung_up:
        child.reset(share(terminal, "giving the program its terminal"));
        terminal_.reset();
        break;
    case Sink::gone:
        make_pipe(reader, child, 0, "making the pipe for " + stream);
        reader.reset(); // before the start, so that the program's first write fails
        break;
    case Sink::full:
        child.reset(
            check(open("/dev/full", O_WRONLY | O_CLOEXEC), "opening /dev/full as " + stream));
        break;
    case Sink::closed:
        break;
    case Sink::file:
        if (fd != 1) {
            throw std::invalid_argument("only standard output goes to a file");
        }
        file_.reset(check(open(temporary().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600),
                          "making the output file in " + temporary()));
        child.reset(share(file_, "sharing the output file"));
        break;
    }
}

// Starts the command, followed by the arguments that `streams` names, with `fds` as its standard
// input, output and error (closed where -1), the environment of its locale, and the rest of what
// `streams` says; in a session of its own whose controlling terminal is `ctty`, when that is not
// empty.
void Media::spawn(const std::array<int, 3> &fds, const Streams &streams, const std::string &ctty)
{
    std::vector<char *> argv(command.begin(), command.end() - 1);
    if (streams.through_link) {
        link_.make(argv.back());
        argv.back() = link_.path.data();
    }
    const char *file = argv[0];
    if (!streams.name.empty()) {
        if (command.size() != 2) {
            throw std::invalid_argument("the program is not started directly: it has no name");
        }
        argv[0] = const_cast<char *>(streams.name.c_str());
    }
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
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (!ctty.empty()) {
        // Opened without O_NOCTTY by the leader of a new session, the terminal becomes its
        // controlling terminal, and stays that when the descriptor is replaced.
        flags |= POSIX_SPAWN_SETSID;
        check_error(posix_spawn_file_actions_addopen(&acts, 0, ctty.c_str(), O_RDWR, 0),
                    "giving the program its controlling terminal");
    } else if (streams.job) {
        flags |= POSIX_SPAWN_SETPGROUP; // a group of its own, numbered as the program is
        check_error(posix_spawnattr_setpgroup(&attr, 0), "giving the program a process group");
    }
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
    // A signal stays ignored across exec, and this process ignores those that a test may ask for.
    for (int sig : streams.ignored) {
        struct sigaction now {};
        check(sigaction(sig, nullptr, &now), "reading a signal's action");
        if (now.sa_handler != SIG_IGN) {
            throw std::invalid_argument("the tests cannot start the program with signal " +
                                        std::to_string(sig) + " ignored");
        }
        check(sigdelset(&defaults, sig), "leaving a signal ignored");
    }
    check_error(posix_spawnattr_setsigdefault(&attr, &defaults), "setting signals to default");
    check_error(posix_spawnattr_setsigmask(&attr, &none), "unblocking signals");
    check_error(posix_spawnattr_setflags(&attr, flags), "setting the program's signals");
    // The limit of a file's size is inherited; it is this process's own only while it starts the
    // program, and this process writes no file meanwhile.
    rlimit limit{};
    check(getrlimit(RLIMIT_FSIZE, &limit), "reading the limit of a file's size");
    rlimit lower = limit;
    if (streams.file_limit) {
        lower.rlim_cur = *streams.file_limit;
        check(setrlimit(RLIMIT_FSIZE, &lower), "limiting the size of a file");
    }
    pid_t pid = -1;
    int e = posix_spawnp(&pid, file, &acts, &attr, argv.data(), envp.data());
    if (streams.file_limit) {
        check(setrlimit(RLIMIT_FSIZE, &limit), "lifting the limit of a file's size");
    }
    // These only free what the init calls took, and cannot fail on an initialised object.
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&acts);
    check_error(e, "starting "s + command[0]);
    pid_ = pid;
}

// Writes what the input takes of what is typed. A program that has stopped reading takes all of
// it.
void Media::put()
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

// Moves input in and output out until `done` holds; false if nothing more can move or the
// program took longer than `patience`.
template <class Done> bool Media::pump(Done done)
{
    auto deadline = Clock::now() + patience;
    while (!done()) {
        pollfd fds[4] = {{out_.fd, POLLIN, 0},
                         {err_.fd, POLLIN, 0},
                         {unsent_.empty() ? -1 : in_.fd, POLLOUT, 0},
                         {tty_.fd, POLLIN, 0}};
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if ((fds[0].fd < 0 && fds[1].fd < 0 && fds[2].fd < 0) || left <= 0ms) {
            return false;
        }
        check(poll(fds, 4, static_cast<int>(left.count())), "waiting for the program");
        if (fds[2].revents != 0) {
            put();
        }
        if (fds[0].revents != 0) {
            take(out_, out);
        }
        if (fds[1].revents != 0 && take(err_, err) > 0) {
            err_reads++;
        }
        if (fds[3].revents != 0) {
            take(tty_, tty);
        }
    }
    return true;
}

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
    // SIGPIPE and SIGXFSZ are ignored here, so that a program can be started with either ignored.
    if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR || std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR ||
        std::signal(SIGCHLD, SIG_DFL) == SIG_ERR) {
        std::perror("media_test: signal");
        return 1;
    }
    if (argc > 1) {
        command.assign(argv + 1, argv + argc);
        command.push_back(nullptr);
    } else if (!GTEST_FLAG_GET(list_tests)) {
        (void)std::fprintf(stderr,
                           "usage: %s [GoogleTest options] PROGRAM [ARGUMENT...]\n"
                           "runs the tests against the media program that PROGRAM starts\n",
                           argv[0]);
        return 2;
    }
    return RUN_ALL_TESTS();
}
