// The harness's probe: a program that the tests start as they start the media program, in a state
// that harness.h describes, and that reports the state it finds itself in, so that a test can
// hold it against what harness.h promises. It writes nothing on its standard streams (but its
// usage on standard error, when it is called without a report to write): its report
// goes to the pipe that its first argument names (a FIFO), one fact a line, in two parts. At its
// start: each standard stream, its process group, session and terminal, its signals, its
// environment, its arguments and name, its locale's decimal point, its limits and its working
// folder. Then it reads one byte of its input (or finds there is none, or why not), as the media
// program waits for its first number, and reports its limits again, which the tests may set while
// it waits.
//
// Usage: probe REPORT [ARGUMENT...]
#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

extern char **environ;

namespace {

std::string report;

void line(const std::string &text)
{
    report += text;
    report += '\n';
}

// What standard stream `fd` is: "closed", or its kind ("pipe", "terminal", "hung-up terminal",
// "file", "directory", "null", "full", "socket", "unconnected socket", "device"), how it is open
// ("r", "w" or "rw", with "append", "nonblock" and "direct" where set), its offset for a file, and
// which inode it is on which device, so that two streams on one open file are seen to be one.
std::string stream(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    struct stat st = {};
    if (flags == -1 || fstat(fd, &st) == -1) {
        return "closed";
    }
    std::string kind = "device";
    if (S_ISFIFO(st.st_mode)) {
        kind = "pipe";
    } else if (S_ISREG(st.st_mode)) {
        kind = "file " + std::to_string(lseek(fd, 0, SEEK_CUR));
    } else if (S_ISDIR(st.st_mode)) {
        kind = "directory";
    } else if (S_ISSOCK(st.st_mode)) {
        sockaddr_storage peer = {};
        socklen_t size = sizeof peer;
        kind = getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &size) == 0
                   ? "socket"
                   : "unconnected socket";
    } else if (isatty(fd) == 1) {
        kind = "terminal";
    } else if (S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143) {
        kind = "hung-up terminal"; // a pseudo-terminal whose other side has closed
    } else if (S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 && minor(st.st_rdev) == 3) {
        kind = "null";
    } else if (S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 && minor(st.st_rdev) == 7) {
        kind = "full";
    }
    int mode = flags & O_ACCMODE;
    std::string how = mode == O_RDONLY ? "r" : mode == O_WRONLY ? "w" : "rw";
    if ((flags & O_APPEND) != 0) {
        how += " append";
    }
    if ((flags & O_NONBLOCK) != 0) {
        how += " nonblock";
    }
    if ((flags & O_DIRECT) != 0) {
        how += " direct";
    }
    return kind + " " + how + " inode " + std::to_string(st.st_dev) + ":" +
           std::to_string(st.st_ino);
}

std::string limit(int resource)
{
    rlimit now = {};
    if (getrlimit(resource, &now) == -1) {
        return "unknown";
    }
    return now.rlim_cur == RLIM_INFINITY ? "unlimited" : std::to_string(now.rlim_cur);
}

// Its limits, each a line that starts with `key`.
void limits(const std::string &key)
{
    line(key + " NOFILE " + limit(RLIMIT_NOFILE));
    line(key + " AS " + limit(RLIMIT_AS));
    line(key + " FSIZE " + limit(RLIMIT_FSIZE));
    line(key + " CORE " + limit(RLIMIT_CORE));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        (void)std::fprintf(stderr,
                           "usage: %s REPORT [ARGUMENT...]\n"
                           "reports the state it starts in, one fact a line, to the FIFO "
                           "REPORT\n",
                           argv[0]);
        return 2;
    }
    // Opened first, while no limit the tests set once it waits stops it: a pipe, which no limit
    // of a file's size stops either.
    // It is kept above the three, which it may have found closed.
    int opened = open(argv[1], O_WRONLY | O_CLOEXEC);
    int out = opened == -1 ? -1 : fcntl(opened, F_DUPFD_CLOEXEC, 3);
    if (out == -1) {
        return 1;
    }
    close(opened);
    report.reserve(1U << 16U); // written to later under a limit of the address space, too
    for (int fd = 0; fd <= 2; fd++) {
        line("fd " + std::to_string(fd) + " " + stream(fd));
    }
    // The descriptors open beyond the three, less the report's and the one that lists them.
    std::string others;
    if (DIR *dir = opendir("/proc/self/fd")) {
        int listing = dirfd(dir);
        while (dirent *entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != ".." && name != "0" && name != "1" && name != "2" &&
                name != std::to_string(listing) && name != std::to_string(out)) {
                others += " " + name;
            }
        }
        closedir(dir);
    }
    line("others" + others);
    pid_t pid = getpid();
    pid_t group = getpgrp();
    line(std::string("group ") + (group == pid ? "own" : "parent's"));
    line(std::string("session ") + (getsid(0) == pid ? "own" : "parent's"));
    sigset_t blocked;
    sigemptyset(&blocked);
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    std::string ignored_list = "ignored";
    std::string blocked_list = "blocked";
    for (int sig = 1; sig < NSIG; sig++) {
        struct sigaction now = {};
        std::string number = std::to_string(sig);
        if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) {
            ignored_list.append(" ").append(number);
        }
        if (sigismember(&blocked, sig) == 1) {
            blocked_list.append(" ").append(number);
        }
    }
    line(ignored_list);
    line(blocked_list);
    for (char **var = environ; *var != nullptr; var++) {
        line(std::string("environment ") + *var);
    }
    line(std::string("name ") + argv[0]);
    for (int i = 2; i < argc; i++) {
        line(std::string("argument ") + argv[i]);
    }
    const char *locale = std::setlocale(LC_ALL, "");
    line(std::string("decimal point ") +
         (locale == nullptr ? "none" : std::localeconv()->decimal_point));
    limits("started");
    std::array<char, 4096> folder{};
    line(std::string("folder ") +
         (getcwd(folder.data(), folder.size()) != nullptr ? folder.data() : "none"));
    // Its controlling terminal, if it has one: whether it is that terminal's foreground job from
    // its start, and the terminal's modes that the tests set.
    int tty = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (tty == -1) {
        line("terminal none");
    } else {
        termios modes = {};
        tcgetattr(tty, &modes);
        // Its modes as stty names them, where they are not a new terminal's: echo is its own.
        std::string named = (modes.c_lflag & ECHO) != 0 ? " echo" : "";
        named += (modes.c_lflag & TOSTOP) != 0 ? " tostop" : "";
        named += (modes.c_lflag & ICANON) == 0 ? " -icanon" : "";
        named += (modes.c_lflag & ISIG) == 0 ? " -isig" : "";
        named += (modes.c_oflag & OPOST) == 0 ? " -opost" : "";
        named += (modes.c_iflag & ICRNL) == 0 ? " -icrnl" : "";
        named += modes.c_cc[VMIN] != 1 ? " min " + std::to_string(modes.c_cc[VMIN]) : "";
        line(std::string("terminal ") + (tcgetpgrp(tty) == group ? "foreground" : "background") +
             named);
        close(tty);
    }
    char byte = 0;
    ssize_t got = 0;
    do {
        got = read(0, &byte, 1);
    } while (got == -1 && errno == EINTR);
    line("read " + (got == -1 ? std::string(std::strerror(errno)) : std::to_string(got)));
    limits("limit");
    bool whole = write(out, report.data(), report.size()) == static_cast<ssize_t>(report.size());
    close(out);
    return whole ? 0 : 1;
}
