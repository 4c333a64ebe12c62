// The process plumbing of the tests: starting the program with each standard stream in the state
// a test asks for, moving what is typed in and what is written out, and telling how it ended.
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;
using testing::PrintToString;

namespace {

// The command that starts the program under test; empty when none was given.
std::vector<std::string> tested;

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

// The environment of a run, and nothing of this process's own: LC_ALL and LANG set to
// `locale`, LOCPATH to where the build made the comma-decimal locales, and the variables `given`.
std::vector<std::string> environment(const char *locale, const std::vector<std::string> &given)
{
    std::vector<std::string> env = {
        "LC_ALL="s + locale, "LANG="s + locale, "LOCPATH="s + MEDIA_LOCPATH};
    env.insert(env.end(), given.begin(), given.end());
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

// Waits until `done` holds, looking again after each `wait(left)`, which waits no longer than
// `left` and is false when nothing more can come; false then, or once that has taken longer than
// `patience`. Without `wait`, it looks again each millisecond.
template <class Done, class Wait> bool waited(Done done, Wait wait)
{
    auto deadline = Clock::now() + patience;
    while (!done()) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms || !wait(left)) {
            return false;
        }
    }
    return true;
}
template <class Done> bool waited(Done done)
{
    return waited(done, [](std::chrono::milliseconds) {
        std::this_thread::sleep_for(1ms);
        return true;
    });
}

// The path at which posix_spawnp finds `file`: `file` itself where it holds a slash, or else the
// first in PATH's folders (or the C library's, where PATH is not set) that can be run.
std::string found(const char *file)
{
    if (std::strchr(file, '/') != nullptr) {
        return file;
    }
    const char *path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/bin:/usr/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        std::string there = (folder.empty() ? "." : folder) + "/" + file;
        if (access(there.c_str(), X_OK) == 0) {
            return there;
        }
    }
    return file;
}

// Makes in `home`, a new empty folder, what a user's home holds: the files and folders that
// programs read there.
void furnish(const std::string &home)
{
    const std::pair<const char *, const char *> files[] = {
        {".profile", "PATH=\"$HOME/.local/bin:$PATH\"\n"},
        {".bashrc", "HISTSIZE=1000\nalias media='media --verbose'\n"},
        {".bash_history", "printf '3 4 -2 5' | media\nmedia < numbers\n"},
        {".inputrc", "set editing-mode vi\n"},
        {".mediarc", "decimal=,\n"},
        {".media_history", "3 4 -2 5\n"},
        {".config/media/config", "count=10\n"},
        {".local/share/media/history", "3 4 -2 5\n"},
        {".local/state/media/state", "0\n"},
        {".cache/media/last", "4.5\n"},
        {"numbers", "2 7 9\n"},
    };
    for (const auto &[name, text] : files) {
        std::filesystem::path path = std::filesystem::path(home) / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream file(path);
        file << text;
        if (!file.flush()) {
            throw std::runtime_error("cannot make " + path.string());
        }
    }
    for (const char *folder : {"tmp", "run"}) {
        std::filesystem::create_directory(std::filesystem::path(home) / folder);
    }
}

// The variables that a user's login sets for a command whose home is `home`.
std::vector<std::string> login(const std::string &home)
{
    return {"HOME=" + home,
            "USER=media",
            "LOGNAME=media",
            "SHELL=/bin/bash",
            "PATH=" + home + "/.local/bin:/usr/local/bin:/usr/bin:/bin",
            "TERM=xterm-256color",
            "TMPDIR=" + home + "/tmp",
            "XDG_CONFIG_HOME=" + home + "/.config",
            "XDG_DATA_HOME=" + home + "/.local/share",
            "XDG_STATE_HOME=" + home + "/.local/state",
            "XDG_CACHE_HOME=" + home + "/.cache",
            "XDG_RUNTIME_DIR=" + home + "/run"};
}

// Gives the file `fd` an extended attribute of the test's, where its file system takes them, so
// that a program that changed the file's attributes would be seen to.
void mark(int fd)
{
    if (fsetxattr(fd, "user.media_test", "kept", 4, 0) == -1 && errno != ENOTSUP) {
        check(-1, "giving a file an extended attribute");
    }
}

// What the file `fd` is but for its size and what it holds: its mode, owner, links and extended
// attributes, each with its value.
std::string kept(int fd)
{
    struct stat st = {};
    check(fstat(fd, &st), "reading what a file is");
    std::string what = "mode " + std::to_string(st.st_mode) + ", owner " +
                       std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + ", links " +
                       std::to_string(st.st_nlink);
    std::array<char, 4096> names{};
    ssize_t listed = flistxattr(fd, names.data(), names.size());
    if (listed == -1 && errno != ENOTSUP) {
        check(listed, "listing a file's extended attributes");
    }
    std::size_t size = listed > 0 ? static_cast<std::size_t>(listed) : 0;
    for (std::size_t at = 0; at < size; at += std::strlen(&names.at(at)) + 1) {
        std::array<char, 4096> value{};
        ssize_t got =
            check(fgetxattr(fd, &names.at(at), value.data(), value.size()), "reading an attribute");
        what.append(", ").append(&names.at(at)).append("=");
        what.append(value.data(), static_cast<std::size_t>(got));
    }
    return what;
}

// Whether a job is one of its terminal's, which its shell starts.
bool of_a_terminal(Job job)
{
    return job == Job::foreground || job == Job::background || job == Job::orphaned;
}

// Lists the tests as GoogleTest does, but for one thing. GoogleTest writes a row of a table as
// "  TEST/ROW  # GetParam() = VALUE", and CMake's discovery names the test by VALUE where ROW is
// the row's number, but keeps the comment in the name where ROW is the row's own name. A row named
// by its name is listed here without the comment, so that ctest's name for it is its name, as
// --gtest_filter's is.
int list_tests()
{
    (void)std::fflush(stdout);
    std::unique_ptr<FILE, int (*)(FILE *)> listed(std::tmpfile(), std::fclose);
    int saved = dup(1);
    if (!listed || saved == -1 || dup2(fileno(listed.get()), 1) == -1) {
        std::perror("media_test: listing the tests");
        return 1;
    }
    int rc = RUN_ALL_TESTS();
    bool flushed = std::fflush(stdout) == 0;
    if (dup2(saved, 1) == -1 || close(saved) == -1 || !flushed ||
        std::fseek(listed.get(), 0, SEEK_SET) == -1) {
        std::perror("media_test: listing the tests");
        return 1;
    }
    const std::string_view comment = "  # GetParam() = ";
    std::array<char, 4096> buf{};
    std::string line;
    while (std::fgets(buf.data(), buf.size(), listed.get()) != nullptr) {
        line += buf.data();
        if (!line.ends_with('\n') && std::feof(listed.get()) == 0) {
            continue;
        }
        std::size_t at = line.find(comment);
        if (line.starts_with("  ") && at != std::string::npos) {
            std::string_view name(line.data(), at);
            std::size_t row = name.rfind('/') + 1;
            if (row == 0 || row == name.size() ||
                name.find_first_not_of("0123456789", row) != std::string_view::npos) {
                line.erase(at, line.size() - at - 1);
            }
        }
        if (std::fputs(line.c_str(), stdout) == EOF) {
            std::perror("media_test: listing the tests");
            return 1;
        }
        line.clear();
    }
    return rc;
}

// Refuses, naming it, what `streams` asks of a run of a command of `words` words that no run can
// be started in.
void refuse(const Streams &streams, std::size_t words)
{
    auto no = [](bool impossible, const char *why) {
        if (impossible) {
            throw std::invalid_argument(why);
        }
    };
    bool job = of_a_terminal(streams.job);
    bool piped = streams.input == Input::typed || streams.input == Input::held_open;
    bool in_file = streams.input == Input::file || streams.input == Input::file_read_on;
    Sink error = streams.error;
    // A job's shell takes its terminal as its controlling terminal, which one whose other side
    // has closed cannot be, and which is the job's.
    no(job && (streams.output == Sink::hung_up || error == Sink::hung_up),
       "no job can be started at a terminal whose other side has closed");
    no(job && streams.controlling_terminal, "a job's controlling terminal is its shell's");
    no(!job && streams.slow_shell, "only a job of a terminal has a shell");
    no(!streams.limits_once_it_waits.empty() && !piped,
       "limits are set only on a program that reads a pipe");
    no(!streams.limits_once_it_waits.empty() && job,
       "limits are set only on a program that the test starts itself, not its shell");
    no(!streams.name.empty() && words != 1, "the program is not started directly: it has no name");
    no(error == Sink::filled, "only standard output is a pipe filled before");
    no(error == Sink::file || error == Sink::appended || error == Sink::overwritten,
       "only standard output goes to a file");
    no(error == Sink::inputs || (streams.output == Sink::inputs && !in_file),
       "only standard output goes to the input's file");
    no(streams.output == Sink::output, "only standard error goes to standard output's file");
    terminal_modes(termios{}, streams); // each of stty's words is a mode
}

// Starts `plan` with `fds` as its standard input, output and error (closed where -1), `ctty`
// where it leads a session of its own, `shells` where its shell starts it, and `left` where it is
// left descriptor 3; returns its process ID. The shell's descriptors are given from above 12, so
// that giving the streams and the one left open cannot replace them.
pid_t spawned(const Plan &plan, const std::array<int, 3> &fds, const std::string &ctty,
              const std::array<Fd, 3> &shells, const Fd &left)
{
    auto pointers = [](const std::vector<std::string> &words) {
        std::vector<char *> p;
        p.reserve(words.size() + 1);
        for (const std::string &word : words) {
            p.push_back(const_cast<char *>(word.c_str()));
        }
        p.push_back(nullptr);
        return p;
    };
    std::vector<char *> argv = pointers(plan.words);
    std::vector<char *> envp = pointers(plan.env);
    posix_spawn_file_actions_t acts;
    posix_spawnattr_t attr;
    check_error(posix_spawn_file_actions_init(&acts), "setting up the program's descriptors");
    check_error(posix_spawnattr_init(&attr), "setting up the program's signals");
    // Freed however the start goes: these only free what the init calls took, and cannot fail on
    // an initialised object.
    std::unique_ptr<posix_spawn_file_actions_t, int (*)(posix_spawn_file_actions_t *)> free_acts(
        &acts, posix_spawn_file_actions_destroy);
    std::unique_ptr<posix_spawnattr_t, int (*)(posix_spawnattr_t *)> free_attr(
        &attr, posix_spawnattr_destroy);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (plan.own_session) {
        // Opened without O_NOCTTY by the leader of a new session, the terminal becomes its
        // controlling terminal, and stays that when the descriptor is replaced.
        flags |= POSIX_SPAWN_SETSID;
        check_error(posix_spawn_file_actions_addopen(&acts, 0, ctty.c_str(), O_RDWR, 0),
                    "giving the program its controlling terminal");
    } else if (plan.own_group) {
        flags |= POSIX_SPAWN_SETPGROUP; // a group of its own, numbered as the program is
        check_error(posix_spawnattr_setpgroup(&attr, 0), "giving the program a process group");
    }
    for (int fd = 0; fd < 3; fd++) {
        int from = fds.at(static_cast<std::size_t>(fd));
        check_error(from < 0 ? posix_spawn_file_actions_addclose(&acts, fd)
                             : posix_spawn_file_actions_adddup2(&acts, from, fd),
                    "giving the program descriptor " + std::to_string(fd));
    }
    if (plan.descriptor_left) {
        check_error(posix_spawn_file_actions_adddup2(&acts, left.fd, 3),
                    "leaving the program descriptor 3");
    }
    if (plan.shell) {
        for (std::size_t i = 0; i < shells.size(); i++) {
            check_error(posix_spawn_file_actions_adddup2(&acts, shells.at(i).fd, shell_fds.at(i)),
                        "giving the shell its descriptors");
        }
    }
    if (!plan.folder.empty()) {
        check_error(posix_spawn_file_actions_addchdir_np(&acts, plan.folder.c_str()),
                    "starting the program in " + plan.folder);
    }
    sigset_t defaults;
    sigset_t none;
    check(sigfillset(&defaults), "filling a signal set");
    check(sigemptyset(&none), "emptying a signal set");
    check_error(posix_spawnattr_setsigdefault(&attr, &defaults), "setting signals to default");
    check_error(posix_spawnattr_setsigmask(&attr, &none), "unblocking signals");
    check_error(posix_spawnattr_setflags(&attr, flags), "setting the program's signals");
    pid_t pid = -1;
    check_error(posix_spawnp(&pid, plan.file.c_str(), &acts, &attr, argv.data(), envp.data()),
                "starting " + plan.words.front());
    return pid;
}

} // namespace

std::string temporary()
{
    const char *dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

std::string program()
{
    return tested.empty() ? "" : tested.back();
}

std::vector<std::string> program_command()
{
    return tested;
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
           terminal(streams.output) || terminal(streams.error) || streams.controlling_terminal ||
           of_a_terminal(streams.job);
}

const Devices &devices()
{
    static const Devices given = [] {
        Fd terminal;
        Fd other;
        std::array<char, 128> side{};
        terminal.reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (terminal.fd != -1 && grantpt(terminal.fd) == 0 && unlockpt(terminal.fd) == 0 &&
            ptsname_r(terminal.fd, side.data(), side.size()) == 0) {
            other.reset(open(side.data(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        }
        Fd full;
        full.reset(open("/dev/full", O_WRONLY | O_CLOEXEC));
        // The starter, run with no command, exits with status 127; strace that cannot trace it
        // exits with 1.
        bool trace = false;
        if (std::string_view(MEDIA_STRACE) != "") {
            posix_spawn_file_actions_t acts;
            pid_t pid = -1;
            int status = 0;
            char *argv[] = {const_cast<char *>(MEDIA_STRACE),
                            const_cast<char *>("-qq"),
                            const_cast<char *>("-o"),
                            const_cast<char *>("/dev/null"),
                            const_cast<char *>("--"),
                            const_cast<char *>(MEDIA_START),
                            nullptr};
            if (posix_spawn_file_actions_init(&acts) == 0) {
                for (int fd = 0; fd < 3; fd++) {
                    posix_spawn_file_actions_addopen(&acts, fd, "/dev/null", O_RDWR, 0);
                }
                trace = posix_spawn(&pid, argv[0], &acts, nullptr, argv, environ) == 0 &&
                        waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
                        WEXITSTATUS(status) == 127;
                posix_spawn_file_actions_destroy(&acts);
            }
        }
        // A core file's size can be unlimited where its hard limit is.
        std::ifstream pattern("/proc/sys/kernel/core_pattern");
        std::string core;
        rlimit size{};
        bool plain = std::getline(pattern, core) && !core.empty() && core.front() != '|' &&
                     core.find('/') == std::string::npos && getrlimit(RLIMIT_CORE, &size) == 0 &&
                     size.rlim_max == RLIM_INFINITY;
        return Devices{.terminal = other.fd != -1,
                       .full = full.fd != -1,
                       .trace = trace,
                       .cores_in_folder = plain};
    }();
    return given;
}

bool devices_for(const Streams &streams)
{
    return (devices().terminal || !at_terminal(streams)) &&
           (devices().full || (streams.output != Sink::full && streams.error != Sink::full));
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

termios terminal_modes(termios modes, const Streams &streams)
{
    auto off = [](tcflag_t &flags, tcflag_t flag) { flags &= ~flag; };
    off(modes.c_lflag, ECHO);
    if (streams.tostop) {
        modes.c_lflag |= TOSTOP;
    }
    for (auto word = streams.stty.begin(); word != streams.stty.end(); ++word) {
        if (*word == "echo") {
            modes.c_lflag |= ECHO;
        } else if (*word == "-echo") {
            off(modes.c_lflag, ECHO);
        } else if (*word == "-icanon") {
            off(modes.c_lflag, ICANON);
        } else if (*word == "-isig") {
            off(modes.c_lflag, ISIG);
        } else if (*word == "-opost") {
            off(modes.c_oflag, OPOST);
        } else if (*word == "-icrnl") {
            off(modes.c_iflag, ICRNL);
        } else if (*word == "raw") {
            // As stty sets it, leaving the echo as it is.
            off(modes.c_iflag,
                IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                    IXOFF | IUCLC | IXANY | IMAXBEL);
            off(modes.c_oflag, OPOST);
            off(modes.c_lflag, ICANON | ISIG | XCASE);
            modes.c_cc[VMIN] = 1;
            modes.c_cc[VTIME] = 0;
        } else if (*word == "min" && word + 1 != streams.stty.end()) {
            modes.c_cc[VMIN] = static_cast<cc_t>(std::stoi(*++word));
        } else {
            throw std::invalid_argument("no terminal's mode is " + *word);
        }
    }
    return modes;
}

termios terminal_modes(const Streams &streams)
{
    Fd terminal;
    Fd side; // the program's side, whose modes they are
    std::array<char, 128> path{};
    terminal.reset(check(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC), "opening a terminal"));
    check(grantpt(terminal.fd), "granting the terminal");
    check(unlockpt(terminal.fd), "unlocking the terminal");
    check_error(ptsname_r(terminal.fd, path.data(), path.size()), "naming the terminal");
    side.reset(check(open(path.data(), O_RDWR | O_NOCTTY | O_CLOEXEC), "opening the terminal"));
    termios modes{};
    check(tcgetattr(side.fd, &modes), "reading a new terminal's modes");
    return terminal_modes(modes, streams);
}

Plan plan(const Streams &streams, const std::vector<std::string> &command,
          const std::string &folder, const std::string &link)
{
    refuse(streams, command.size());
    Plan p;
    p.folder = folder;
    p.own_session = streams.controlling_terminal;
    p.own_group = streams.job == Job::own_group;
    p.shell = of_a_terminal(streams.job);
    p.descriptor_left = streams.descriptor_left;
    std::vector<std::string> words = command;
    if (!link.empty()) {
        words.back() = link;
    }
    // A command started in a folder of its own is found from the test's.
    if (!folder.empty()) {
        words.front() = std::filesystem::absolute(found(words.front().c_str()));
    }
    words.insert(words.end(), streams.arguments.begin(), streams.arguments.end());
    p.file = words.front();
    // Signals that it starts with ignored or blocked, and its limits, are set by the harness's
    // starter, which then runs the command in its place (start.cpp), under its name where it has
    // one.
    std::vector<std::string> before;
    if (!streams.ignored.empty() || !streams.blocked.empty() || !streams.limits.empty()) {
        before.emplace_back(MEDIA_START);
        for (int sig : streams.ignored) {
            before.insert(before.end(), {"--ignore", std::to_string(sig)});
        }
        for (int sig : streams.blocked) {
            before.insert(before.end(), {"--block", std::to_string(sig)});
        }
        for (const Limit &l : streams.limits) {
            std::string limit = std::to_string(l.resource);
            limit.append(":").append(std::to_string(l.value));
            before.insert(before.end(), {"--limit", limit});
        }
        if (!streams.name.empty()) {
            before.insert(before.end(), {"--name", streams.name});
        }
        before.emplace_back("--");
        p.file = before.front();
    } else if (!streams.name.empty()) {
        words.front() = streams.name;
    }
    // A job of its terminal is started by its shell (shell.cpp), which the test hears from and
    // tells on the descriptors that shell_fds number.
    if (p.shell) {
        std::vector<std::string> shell{MEDIA_SHELL};
        if (streams.slow_shell) {
            shell.emplace_back("--slow");
        }
        for (int fd : shell_fds) {
            shell.push_back(std::to_string(fd));
        }
        shell.emplace_back(streams.job == Job::foreground ? "foreground"
                           : streams.job == Job::orphaned ? "orphaned"
                                                          : "background");
        shell.push_back(found(p.file.c_str()));
        before.insert(before.begin(), shell.begin(), shell.end());
        p.file = before.front();
    }
    p.words = std::move(before);
    p.words.insert(p.words.end(), words.begin(), words.end());
    // A login's variables, where it has one, but those that the run is given, which hold.
    p.env = environment(streams.locale, streams.environment);
    if (streams.session) {
        for (std::string &var : login(folder)) {
            std::string name = var.substr(0, var.find('=') + 1);
            if (std::none_of(p.env.begin(), p.env.end(), [&name](const std::string &given) {
                    return given.starts_with(name);
                })) {
                p.env.push_back(std::move(var));
            }
        }
    }
    return p;
}

void Fd::reset(int to)
{
    if (fd >= 0) {
        close(fd);
    }
    fd = to;
}

Folder::Folder() : path(temporary() + "/media_test.XXXXXX")
{
    check(mkdtemp(path.data()) == nullptr ? -1 : 0, "making a folder in " + temporary());
}

Folder::~Folder()
{
    std::error_code failed;
    std::filesystem::remove_all(path, failed);
}

Scratch::Scratch(const std::string &name) : path(folder.path + "/" + name) {}

Media::Media(std::string_view typed, const Streams &streams)
    : Media(typed, streams, program_command())
{
}

Media::Media(std::string_view typed, const Streams &streams, std::vector<std::string> other)
    : job_(streams.job), command_(std::move(other)), input_(streams.input)
{
    // Its own folder, and the link it is started through, are named in its plan, which refuses
    // what cannot be started before anything else is made.
    if (streams.own_folder || streams.session) {
        folder_.emplace();
    }
    if (streams.through_link) {
        link_.emplace(command_.back().ends_with(".exe") ? "mean.exe" : "mean");
    }
    Plan planned = plan(streams, command_, folder_ ? folder_->path : "", link_ ? link_->path : "");
    if (link_) {
        std::string target = std::filesystem::absolute(command_.back());
        check(symlink(target.c_str(), link_->path.c_str()),
              "linking " + link_->path + " to " + target);
    }
    if (streams.session) {
        furnish(folder_->path);
    }
    Fd input; // the program's ends
    Fd output;
    Fd error;
    Fd terminal;      // the program's side of its terminal, when it has one
    std::string name; // and that terminal's name
    if (at_terminal(streams)) {
        open_terminal(terminal, name, streams);
    }
    queue(typed);
    // Under limits set once the program waits, what is typed reaches it after them.
    std::string later;
    if (!streams.limits_once_it_waits.empty()) {
        std::swap(later, unsent_);
    }
    open_input(input, terminal);
    open_sink(streams.output, 1, output, out_, terminal);
    if (streams.error == Sink::output) {
        error.reset(share(output, "giving standard error standard output's file"));
    } else if (streams.error == Sink::terminal && streams.output == Sink::terminal) {
        error.reset(share(terminal, "giving the program its terminal")); // read as the output
    } else {
        open_sink(streams.error, 2, error, err_, terminal);
    }
    if (terminal_.fd >= 0 && streams.output != Sink::terminal && streams.error != Sink::terminal) {
        tty_.reset(share(terminal_, "reading the terminal"));
    }
    // What the files given as its streams are, but for what they hold, before it starts.
    for (const Fd *file : {&in_, &file_}) {
        bool regular = file == &file_ || input_ == Input::file || input_ == Input::file_read_on;
        files_.push_back(file->fd >= 0 && regular ? kept(file->fd) : "");
    }
    launch(planned, {input.fd, output.fd, error.fd}, planned.own_session ? name : "", terminal);
    if (!streams.limits_once_it_waits.empty()) {
        limit(streams.limits_once_it_waits);
        queue(later);
        put();
    }
}

Media::~Media()
{
    // A job of a terminal is its shell's to kill, which knows whether it has ended; the shell
    // ends once its job has, killing it once the test stops telling it anything.
    if (shell_ > 0) {
        commands_.reset();
        waitpid(shell_, nullptr, 0);
    } else if (pid_ > 0 && !status_) {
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
    if (input_ != Input::file && input_ != Input::file_read_on) {
        in_.reset();
    }
    if (!ended) {
        return "no answer within " + PrintToString(patience);
    }
    status_ = reaped(false);
    if (!status_) {
        return "still running " + PrintToString(patience) + " after closing its output";
    }
    // The files given as its streams, but for what they hold, are what they were.
    std::string changed;
    const char *which[] = {"input", "output"};
    std::size_t i = 0;
    for (const Fd *file : {&in_, &file_}) {
        if (!files_.at(i).empty() && kept(file->fd) != files_.at(i)) {
            changed += ", changing its "s + which[i] + " file's mode, owner, links or attributes";
        }
        i++;
    }
    if (file_.fd >= 0) {
        check(lseek(file_.fd, 0, SEEK_SET), "rewinding the output file");
        while (take(file_, out) > 0) {
        }
    }
    // What the terminal holds has arrived by now; it has ended once the program's side is closed.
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
    char byte = 0;
    if (left_.fd >= 0 && read(left_.fd, &byte, 1) > 0) {
        how += ", writing on the descriptor that its parent left open";
    }
    how += changed;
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
    if (shell_ > 0) {
        std::array<char, 1 + sizeof sig> told{'s'};
        std::memcpy(&told[1], &sig, sizeof sig);
        if (check(write(commands_.fd, told.data(), told.size()),
                  "telling the shell to send its job signal " + std::to_string(sig)) !=
            static_cast<ssize_t>(told.size())) {
            throw std::runtime_error("the shell did not take the signal to send");
        }
        return;
    }
    bool grouped = job_ == Job::own_group; // in a group of its own
    check(kill(grouped ? -pid_ : pid_, sig), "sending the program signal " + std::to_string(sig));
}

void Media::press(std::string_view keys)
{
    if (check(write(terminal_.fd, keys.data(), keys.size()), "typing at the terminal") !=
        static_cast<ssize_t>(keys.size())) {
        throw std::runtime_error("the terminal did not take " + PrintToString(keys));
    }
}

std::optional<int> Media::stopped()
{
    std::optional<int> status = reaped(true);
    if (!status) {
        return std::nullopt;
    }
    if (WIFSTOPPED(*status)) {
        return WSTOPSIG(*status);
    }
    status_ = status;
    return std::nullopt;
}

void Media::resume()
{
    if (shell_ > 0) {
        check(write(commands_.fd, "f", 1), "telling the shell to bring its job to the foreground");
    } else {
        signal(SIGCONT);
    }
}

// A wait status of the program's, when one has come: its end, or with `stops`, its stop too.
std::optional<int> Media::reap(bool stops)
{
    int status = 0;
    if (shell_ < 0) {
        if (check(waitpid(pid_, &status, WNOHANG | (stops ? WUNTRACED : 0)),
                  "waiting for the program") == 0) {
            return std::nullopt;
        }
        return status;
    }
    for (;;) {
        pollfd fd = {reports_.fd, POLLIN, 0};
        if (check(poll(&fd, 1, 0), "waiting for the shell's report") == 0) {
            return std::nullopt;
        }
        if (check(read(reports_.fd, &status, sizeof status), "reading the shell's report") !=
            sizeof status) {
            throw std::runtime_error("the shell of the program's job ended before the program");
        }
        if (stops || !WIFSTOPPED(status)) {
            return status;
        }
    }
}

// Waits for a wait status of the program's, as reap() gives it: where its shell tells them, until
// the shell writes one; nothing if none came in time.
std::optional<int> Media::reaped(bool stops)
{
    std::optional<int> status;
    auto came = [this, &status, stops] { return (status = reap(stops)).has_value(); };
    if (shell_ < 0) {
        return waited(came) ? status : std::nullopt;
    }
    auto told = [this](std::chrono::milliseconds left) {
        pollfd fd = {reports_.fd, POLLIN, 0};
        check(poll(&fd, 1, static_cast<int>(left.count())), "waiting for the shell's report");
        return true;
    };
    return waited(came, told) ? status : std::nullopt;
}

// Sets `limits` on the program once it waits for its input: once the system call it is blocked
// in is a read of its standard input, as /proc tells of the process. That it merely sleeps says
// less: a program sleeps too while the file system that it is loaded from answers slowly (a FUSE
// one), long before it reads. No event tells of a process that blocks in a read, so this looks
// again each millisecond. The program is this process's own child, not yet reaped, so its process
// ID is still its own.
void Media::limit(const std::vector<Limit> &limits)
{
    std::string path = "/proc/" + std::to_string(pid_) + "/syscall";
    std::string reading = std::to_string(SYS_read) + " 0x0 ";
    std::string line;
    bool waits = waited([&path, &reading, &line] {
        std::ifstream file(path);
        std::getline(file, line);
        return line.starts_with(reading) || !file;
    });
    if (!waits || !line.starts_with(reading)) {
        throw std::runtime_error("the program did not wait to read its input: " + path + " says " +
                                 PrintToString(line));
    }
    for (const Limit &l : limits) {
        rlimit now{};
        check(prlimit(pid_, l.resource, nullptr, &now), "reading the program's limit");
        now.rlim_cur = l.value;
        check(prlimit(pid_, l.resource, &now, nullptr), "limiting the program");
    }
}

std::vector<std::string> Media::left_in_folder() const
{
    if (!folder_) {
        throw std::logic_error("the run has no folder of its own");
    }
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder_->path)) {
        names.push_back(entry.path().filename());
    }
    return names;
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

// Opens a terminal in the modes that `streams` gives (harness.h): the test's side in terminal_,
// which a read or write does not wait on, and the program's in `program`.
void Media::open_terminal(Fd &program, std::string &name, const Streams &streams)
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
    modes = terminal_modes(modes, streams);
    check(tcsetattr(program.fd, TCSANOW, &modes), "setting the terminal's modes");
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
    case Input::file_read_on:
        in_.reset(check(open(temporary().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600),
                        "making the input file in " + temporary()));
        mark(in_.fd);
        if (input_ == Input::file_read_on) {
            unsent_.insert(0, header);
        }
        while (!unsent_.empty()) {
            put();
        }
        check(lseek(in_.fd, input_ == Input::file_read_on ? header.size() : 0, SEEK_SET),
              "setting where the input file is read from");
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
// each write apart. What no stream can be, its plan has refused.
void Media::open_sink(Sink sink, int fd, Fd &child, Fd &reader, const Fd &terminal)
{
    std::string stream = fd == 1 ? "standard output" : "standard error";
    switch (sink) {
    case Sink::pipe:
        make_pipe(reader, child, fd == 2 ? O_DIRECT : 0, "making the pipe for " + stream);
        break;
    case Sink::filled: {
        make_pipe(reader, child, O_NONBLOCK, "making the pipe for " + stream);
        const std::string dots(4096, '.');
        ssize_t put = 0;
        while ((put = write(child.fd, dots.data(), dots.size())) > 0) {
            filler_ += static_cast<std::size_t>(put);
        }
        if (errno != EAGAIN) {
            check(put, "filling the pipe for " + stream);
        }
        check(fcntl(child.fd, F_SETFL, 0), "making the output pipe blocking again");
        break;
    }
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
    case Sink::appended:
    case Sink::overwritten: {
        file_.reset(check(open(temporary().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600),
                          "making the output file in " + temporary()));
        mark(file_.fd);
        std::string_view held = sink == Sink::appended      ? logged
                                : sink == Sink::overwritten ? earlier
                                                            : "";
        if (check(write(file_.fd, held.data(), held.size()), "writing the output file") !=
            static_cast<ssize_t>(held.size())) {
            throw std::runtime_error("the output file did not take what it holds before");
        }
        // As `>`, `>>` and `1<>` open it: at its start, with every write going to its end for
        // `>>`.
        check(lseek(file_.fd, 0, SEEK_SET), "rewinding the output file");
        if (sink == Sink::appended) {
            check(fcntl(file_.fd, F_SETFL, O_APPEND), "opening the output file for appending");
        }
        child.reset(share(file_, "sharing the output file"));
        break;
    }
    case Sink::inputs: {
        std::string path = "/proc/self/fd/" + std::to_string(in_.fd);
        child.reset(check(open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC),
                          "opening the input's file for appending"));
        file_.reset(check(open(path.c_str(), O_RDONLY | O_CLOEXEC), "opening the input's file"));
        break;
    }
    case Sink::null:
        child.reset(
            check(open("/dev/null", O_WRONLY | O_CLOEXEC), "opening /dev/null as " + stream));
        break;
    case Sink::socket: {
        int ends[2];
        check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends),
              "making a socket for " + stream);
        reader.reset(ends[0]);
        child.reset(ends[1]);
        break;
    }
    case Sink::unconnected:
        child.reset(
            check(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0), "making a socket for " + stream));
        break;
    case Sink::output: // standard error alone, which the start gives standard output's
        break;
    }
}

// Carries out `plan` with `fds` as its standard input, output and error (closed where -1): in a
// session of its own whose controlling terminal is `ctty`, where it has one; and where its shell
// starts it, with `terminal`, the program's side of its terminal, as the shell's.
void Media::launch(const Plan &plan, const std::array<int, 3> &fds, const std::string &ctty,
                   const Fd &terminal)
{
    std::array<Fd, 3> shells; // the shell's terminal, and its ends of the two pipes
    if (plan.shell) {
        open_shell(terminal, shells);
    }
    Fd left; // the program's end of the descriptor left open for it
    if (plan.descriptor_left) {
        make_pipe(left_, left, O_NONBLOCK, "making the pipe left open for the program");
    }
    pid_ = spawned(plan, fds, ctty, shells, left);
    if (plan.shell) {
        shell_ = pid_;
        for (Fd &fd : shells) {
            fd.reset();
        }
        pid_ = heard_start();
    }
}

// Opens the pipes by which the test hears from a job's shell (reports_) and tells it (commands_),
// and gives the shell its ends of them and `terminal` in `shells`, numbered above the descriptors
// that it is given them on, which giving them cannot replace.
void Media::open_shell(const Fd &terminal, std::array<Fd, 3> &shells)
{
    Fd tell;
    Fd hear;
    make_pipe(reports_, tell, 0, "making the pipe for the shell's reports");
    make_pipe(hear, commands_, 0, "making the pipe for the shell's commands");
    auto above = [](const Fd &end) {
        return check(fcntl(end.fd, F_DUPFD_CLOEXEC, shell_fds.back() + 1),
                     "numbering the shell's descriptors");
    };
    shells[0].reset(above(terminal));
    shells[1].reset(above(tell));
    shells[2].reset(above(hear));
}

// The program's process ID, as its shell tells it once it has started it, or, negated, why it
// did not.
pid_t Media::heard_start()
{
    int told = 0;
    if (check(read(reports_.fd, &told, sizeof told), "hearing from the program's shell") !=
        sizeof told) {
        throw std::runtime_error("the program's shell ended before it started the program");
    }
    check_error(told < 0 ? -told : 0, "starting " + command_.front() + " as a job of its terminal");
    return told;
}

// Writes what the input takes of what is typed. A program that has stopped reading takes all of
// it: its pipe has no reader, or its terminal no side of the program's open.
void Media::put()
{
    ssize_t got = write(in_.fd, unsent_.data(), unsent_.size());
    if (got >= 0) {
        unsent_.erase(0, static_cast<std::size_t>(got));
    } else if (errno == EPIPE || errno == EIO) {
        unsent_.clear();
    } else if (errno != EAGAIN) {
        check(got, "writing the program's input");
    }
}

// Moves input in and output out until `done` holds; false if nothing more can move or the
// program took longer than `patience`.
template <class Done> bool Media::pump(Done done)
{
    return waited(done, [this](std::chrono::milliseconds left) {
        pollfd fds[4] = {{out_.fd, POLLIN, 0},
                         {err_.fd, POLLIN, 0},
                         {unsent_.empty() ? -1 : in_.fd, POLLOUT, 0},
                         {tty_.fd, POLLIN, 0}};
        if (fds[0].fd < 0 && fds[1].fd < 0 && fds[2].fd < 0) {
            return false;
        }
        check(poll(fds, 4, static_cast<int>(left.count())), "waiting for the program");
        if (fds[2].revents != 0) {
            put();
        }
        if (fds[0].revents != 0) {
            take(out_, out);
            std::size_t dropped = std::min(filler_, out.size());
            out.erase(0, dropped);
            filler_ -= dropped;
        }
        if (fds[1].revents != 0 && take(err_, err) > 0) {
            err_reads++;
        }
        if (fds[3].revents != 0) {
            take(tty_, tty);
        }
        return true;
    });
}

int main(int argc, char **argv)
{
    // With --sigchld-ignored first, the suite starts itself again without it, with SIGCHLD
    // ignored, as a parent can leave it.
    if (argc > 1 && std::string_view(argv[1]) == "--sigchld-ignored") {
        if (std::signal(SIGCHLD, SIG_IGN) == SIG_ERR) {
            std::perror("media_test: ignoring SIGCHLD");
            return 1;
        }
        argv[1] = argv[0];
        execv(argv[0], argv + 1);
        std::perror(argv[0]);
        return 1;
    }
    // Nothing of this process's caller reaches the program: no descriptor beyond the three that
    // it was left (ctest's log, say), and not its controlling terminal, which a process that
    // leads no session can give up for itself alone.
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == -1) {
        std::perror("media_test: closing what its caller left open");
        return 1;
    }
    if (getsid(0) != getpid()) {
        int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (tty >= 0) {
            (void)ioctl(tty, TIOCNOTTY);
            close(tty);
        }
    }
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
    // SIGPIPE is ignored here: this process writes to pipes that a program may have left.
    if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR || std::signal(SIGCHLD, SIG_DFL) == SIG_ERR) {
        std::perror("media_test: signal");
        return 1;
    }
    // A program that a signal ends (Ctrl-\ typed at its terminal) leaves no core file, whatever
    // limit this process was started with.
    rlimit core{};
    bool read = getrlimit(RLIMIT_CORE, &core) == 0;
    core.rlim_cur = 0;
    if (!read || setrlimit(RLIMIT_CORE, &core) == -1) {
        std::perror("media_test: no core files");
        return 1;
    }
    // The tables of cases are made here, and what they ask of the machine (devices()) is asked
    // once this process's own state is set: nothing at all before main.
    testing::InitGoogleTest(&argc, argv);
    if (argc > 1) {
        tested.assign(argv + 1, argv + argc);
    } else if (!GTEST_FLAG_GET(list_tests)) {
        (void)std::fprintf(stderr,
                           "usage: %s [GoogleTest options] [LAUNCHER...] PROGRAM\n"
                           "runs the tests against the media program PROGRAM, started under\n"
                           "LAUNCHER and its arguments where they are given\n",
                           argv[0]);
        return 2;
    }
    return GTEST_FLAG_GET(list_tests) ? list_tests() : RUN_ALL_TESTS();
}
