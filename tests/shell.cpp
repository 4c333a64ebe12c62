// The shell of a job that the harness starts at a terminal: it leads a session whose controlling
// terminal is that terminal, as a shell at a terminal does, starts the command in a process group
// of its own, and makes that the terminal's foreground job or not. It ignores what the terminal
// sends its foreground job.
//
// A foreground job has its terminal before any process of it runs: the shell forks, and the child
// makes its own new group the terminal's foreground (with SIGTTOU still ignored, as the shell
// leaves it) before it runs the command. So neither the command nor any process it starts (strace's
// tracee, say) can be stopped by the terminal for reading or writing before it has the terminal,
// however slowly the shell goes on. glibc's posix_spawn can do the same (POSIX_SPAWN_TCSETPGROUP),
// but not every C library's can, and fork does it on every system the suite runs on.
//
// It tells the harness, on REPORTS, the job's process ID (or, negated, the error number of why it
// did not start), then each of the job's wait statuses. When the job stops, the shell takes the
// terminal back. It hears the harness on COMMANDS, whenever the job has not ended: `f` brings the
// stopped job to the foreground, as `fg` does, and continues it; `s` and a signal's number (an int)
// sends the job that signal, as `kill %1` does; the end of COMMANDS, or anything else, kills the
// job. Only the shell signals the job, since only it knows whether the job has been reaped. It
// ends when the job has ended.
//
// An orphaned job is started in the shell's own process group, whose every process has its parent
// in the group or beyond the session, as `(media &)` leaves a job once its subshell has ended:
// the terminal stops no process of it, and a read there fails with EIO. The terminal's foreground
// job is then a process that the shell starts in a group of its own (the shell itself, given
// `hold`), which waits there until the shell ends it, once the job has ended.
//
// The job gets the shell's standard streams and descriptor 3 where that is open, the shell's
// environment, every signal at its default action and none blocked; TERMINAL, REPORTS and COMMANDS
// are descriptors of the shell's own, which it closes in the job, and the job's streams are closed
// in the shell once it has started. It writes nothing on its standard streams but its usage, on
// standard error, when it is called wrongly; where it cannot do as told, it exits with status 127
// before the job has started, and 1 after.
//
// With --slow, the shell waits a tenth of a second once it has started the job before it goes on,
// as a shell on a busy machine may: a job that did not have its terminal from its start would
// reach its first read before it had it.
//
// Usage: shell [--slow] TERMINAL REPORTS COMMANDS foreground|background|orphaned FILE NAME
//              [ARGUMENT...]
// runs FILE (a path) with NAME as its first argument, then the ARGUMENTs;
//        shell hold
// waits until a signal ends it.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char **environ;

namespace {

void woken(int /*sig*/) {}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::string_view(argv[1]) == "hold") {
        pause();
        return 0;
    }
    bool slow = argc > 1 && std::string_view(argv[1]) == "--slow";
    if (slow) {
        argv++;
        argc--;
    }
    auto usage = [argv] {
        (void)std::fprintf(stderr,
                           "usage: %s [--slow] TERMINAL REPORTS COMMANDS "
                           "foreground|background|orphaned FILE NAME [ARGUMENT...]\n"
                           "       %s hold\n"
                           "starts FILE as a job of the terminal TERMINAL, or waits for a "
                           "signal\n",
                           argv[0],
                           argv[0]);
        return 127;
    };
    if (argc < 7) {
        return usage();
    }
    int fds[3] = {};
    for (int i = 0; i < 3; i++) {
        char *end = nullptr;
        long number = std::strtol(argv[i + 1], &end, 10);
        if (*end != '\0' || number < 4 || number > 1000 ||
            fcntl(static_cast<int>(number), F_SETFD, FD_CLOEXEC) == -1) {
            return usage();
        }
        fds[i] = static_cast<int>(number);
    }
    int terminal = fds[0];
    int reports = fds[1];
    int commands = fds[2];
    std::string_view mode = argv[4];
    bool foreground = mode == "foreground";
    bool orphaned = mode == "orphaned";
    if (!foreground && !orphaned && mode != "background") {
        return usage();
    }
    auto tell = [reports](int value) {
        return write(reports, &value, sizeof value) == sizeof value;
    };
    // What the terminal sends its foreground job, and a write to the harness once it has stopped
    // listening, leave the shell be. SIGCHLD is blocked but while the shell waits for a command,
    // and then it interrupts that wait.
    for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE}) {
        if (std::signal(sig, SIG_IGN) == SIG_ERR) {
            return 127;
        }
    }
    struct sigaction on_child = {};
    on_child.sa_handler = woken;
    sigset_t child;
    sigset_t waiting; // the mask while it waits: none blocked
    if (sigemptyset(&child) == -1 || sigaddset(&child, SIGCHLD) == -1 ||
        sigemptyset(&waiting) == -1 || sigemptyset(&on_child.sa_mask) == -1 ||
        sigaction(SIGCHLD, &on_child, nullptr) == -1 ||
        sigprocmask(SIG_BLOCK, &child, nullptr) == -1) {
        return 127;
    }
    pid_t holder = -1; // the foreground job beside an orphaned one
    int e = 0;
    if (setsid() == -1 || ioctl(terminal, TIOCSCTTY, 0) == -1) {
        e = errno;
    }
    if (e == 0 && orphaned) {
        // The holder keeps none of the job's streams, and has a group of its own.
        posix_spawnattr_t attr;
        posix_spawn_file_actions_t acts;
        char *hold[] = {argv[0], const_cast<char *>("hold"), nullptr};
        e = posix_spawnattr_init(&attr);
        if (e == 0) {
            e = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
        }
        if (e == 0) {
            e = posix_spawnattr_setsigmask(&attr, &waiting);
        }
        if (e == 0) {
            e = posix_spawn_file_actions_init(&acts);
            for (int fd = 0; fd <= 3 && e == 0; fd++) {
                e = posix_spawn_file_actions_addclose(&acts, fd);
            }
            if (e == 0) {
                e = posix_spawn(&holder, argv[0], &acts, &attr, hold, environ);
            }
            posix_spawn_file_actions_destroy(&acts);
        }
        posix_spawnattr_destroy(&attr);
        if (e == 0 && tcsetpgrp(terminal, holder) == -1) {
            e = errno;
        }
    }
    // The child tells why it could not run the command on `failed`, which closes as it runs it.
    int failed[2] = {-1, -1};
    if (e == 0 && pipe2(failed, O_CLOEXEC) == -1) {
        e = errno;
    }
    pid_t pid = e == 0 ? fork() : -1;
    if (e == 0 && pid == -1) {
        e = errno;
    }
    if (pid == 0) {
        int why = 0;
        if ((!orphaned && setpgid(0, 0) == -1) ||
            (foreground && tcsetpgrp(terminal, getpgrp()) == -1)) {
            why = errno;
        }
        for (int sig = 1; sig < NSIG && why == 0; sig++) {
            (void)std::signal(sig, SIG_DFL); // refused only for those that cannot be caught
        }
        if (why == 0 && sigprocmask(SIG_SETMASK, &waiting, nullptr) == -1) {
            why = errno;
        }
        if (why == 0) {
            execv(argv[5], argv + 6);
            why = errno;
        }
        (void)write(failed[1], &why, sizeof why);
        _exit(127);
    }
    if (failed[1] >= 0) {
        close(failed[1]);
    }
    if (pid > 0) {
        int why = 0;
        ssize_t got = read(failed[0], &why, sizeof why);
        if (got != 0) {
            e = got == sizeof why ? why : EIO;
            (void)waitpid(pid, nullptr, 0);
        }
        close(failed[0]);
    }
    if (!tell(e == 0 ? pid : -e) || e != 0) {
        return 127;
    }
    // The job's streams are its own: a reader of its output sees the end, and a writer of its
    // input no reader, once it has closed them.
    for (int fd = 0; fd <= 3; fd++) {
        close(fd);
    }
    timespec tenth = {0, 100000000};
    if (slow && nanosleep(&tenth, nullptr) == -1) {
        return 1;
    }
    pid_t group = orphaned ? pid : -pid; // what a signal for the job is sent to
    bool stopped = false;
    for (;;) {
        int status = 0;
        pid_t got = waitpid(pid, &status, WNOHANG | WUNTRACED);
        if (got == -1) {
            return 1;
        }
        if (got == pid) {
            stopped = WIFSTOPPED(status);
            if (stopped && foreground && tcsetpgrp(terminal, getpgrp()) == -1) {
                return 1;
            }
            if (!stopped && holder > 0 &&
                (kill(holder, SIGKILL) == -1 || waitpid(holder, nullptr, 0) == -1)) {
                return 1;
            }
            if (!tell(status) || !stopped) {
                return stopped ? 1 : 0;
            }
        }
        // Waits for a command, or for the job to change, which ends the wait with EINTR.
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(commands, &ready);
        if (pselect(commands + 1, &ready, nullptr, nullptr, nullptr, &waiting) == -1) {
            if (errno == EINTR) {
                continue;
            }
            return 1;
        }
        char command = 0;
        int sig = 0;
        bool heard = read(commands, &command, 1) == 1;
        if (heard && command == 'f') {
            if (stopped) {
                foreground = true;
                stopped = false;
                if (tcsetpgrp(terminal, pid) == -1 || kill(group, SIGCONT) == -1) {
                    return 1;
                }
            }
        } else if (heard && command == 's' && read(commands, &sig, sizeof sig) == sizeof sig) {
            if (kill(group, sig) == -1) {
                return 1;
            }
        } else {
            // The harness is done with the job: it is killed, and its end still told.
            if (kill(group, SIGKILL) == -1 || waitpid(pid, &status, 0) == -1) {
                return 1;
            }
            if (holder > 0 && (kill(holder, SIGKILL) == -1 || waitpid(holder, nullptr, 0) == -1)) {
                return 1;
            }
            (void)tell(status);
            return 0;
        }
    }
}
