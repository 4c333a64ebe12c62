// The shell of a job that the harness starts at a terminal: it leads a session whose controlling
// terminal is that terminal, as a shell at a terminal does, starts the command in a process group
// of its own, and makes that the terminal's foreground job or not. It ignores what the terminal
// sends its foreground job, and gives the terminal to a job from the terminal's own side.
//
// It tells the harness, on REPORTS, the job's process ID (or, negated, the error number of why it
// did not start), then each of the job's wait statuses. When the job stops, the shell takes the
// terminal back, and waits on COMMANDS for the harness to say `f`, as `fg`: then the job is made
// the foreground one and continued. It ends when the job has ended, or when the harness stops
// listening, having killed the job. A foreground job that its terminal stops for reading or
// writing (SIGTTIN, SIGTTOU) stopped before the shell gave it the terminal, and is continued.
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
// in the shell once it has started. It writes nothing on its standard streams; where it cannot do
// as told, it exits with status 127 before the job has started, and 1 after.
//
// Usage: shell TERMINAL REPORTS COMMANDS foreground|background|orphaned FILE NAME [ARGUMENT...]
// runs FILE (a path) with NAME as its first argument, then the ARGUMENTs;
//        shell hold
// waits until a signal ends it.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>

#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char **environ;

int main(int argc, char **argv)
{
    if (argc == 2 && std::string_view(argv[1]) == "hold") {
        pause();
        return 0;
    }
    if (argc < 7) {
        return 127;
    }
    int fds[3] = {};
    for (int i = 0; i < 3; i++) {
        char *end = nullptr;
        long number = std::strtol(argv[i + 1], &end, 10);
        if (*end != '\0' || number < 4 || number > 1000 ||
            fcntl(static_cast<int>(number), F_SETFD, FD_CLOEXEC) == -1) {
            return 127;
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
        return 127;
    }
    auto tell = [reports](int value) {
        return write(reports, &value, sizeof value) == sizeof value;
    };
    for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU}) {
        if (std::signal(sig, SIG_IGN) == SIG_ERR) {
            return 127;
        }
    }
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t acts;
    sigset_t defaults;
    sigset_t none;
    pid_t pid = -1;
    pid_t holder = -1; // the foreground job beside an orphaned one
    int e = 0;
    if (setsid() == -1 || ioctl(terminal, TIOCSCTTY, 0) == -1 || sigfillset(&defaults) == -1 ||
        sigemptyset(&none) == -1) {
        e = errno;
    }
    if (e == 0) {
        e = posix_spawnattr_init(&attr);
    }
    if (e == 0) {
        short grouped = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
        e = posix_spawnattr_setflags(&attr, grouped);
        if (e == 0) {
            e = posix_spawnattr_setpgroup(&attr, 0);
        }
        if (e == 0) {
            e = posix_spawnattr_setsigdefault(&attr, &defaults);
        }
        if (e == 0) {
            e = posix_spawnattr_setsigmask(&attr, &none);
        }
        if (e == 0 && orphaned) {
            // The holder keeps none of the job's streams.
            char *hold[] = {argv[0], const_cast<char *>("hold"), nullptr};
            e = posix_spawn_file_actions_init(&acts);
            for (int fd = 0; fd <= 3 && e == 0; fd++) {
                e = posix_spawn_file_actions_addclose(&acts, fd);
            }
            if (e == 0) {
                e = posix_spawn(&holder, argv[0], &acts, &attr, hold, environ);
            }
            if (e == 0 && tcsetpgrp(terminal, holder) == -1) {
                e = errno;
            }
            posix_spawn_file_actions_destroy(&acts);
            if (e == 0) {
                e = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
            }
        }
        if (e == 0) {
            e = posix_spawn(&pid, argv[5], nullptr, &attr, argv + 6, environ);
        }
        posix_spawnattr_destroy(&attr);
    }
    if (e == 0 && foreground && tcsetpgrp(terminal, pid) == -1) {
        e = errno;
    }
    if (!tell(e == 0 ? pid : -e) || e != 0) {
        return 127;
    }
    // The job's streams are its own: a reader of its output sees the end, and a writer of its
    // input no reader, once it has closed them.
    for (int fd = 0; fd <= 3; fd++) {
        close(fd);
    }
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WUNTRACED) == -1) {
            return 1;
        }
        bool stop = WIFSTOPPED(status);
        if (stop && foreground && (WSTOPSIG(status) == SIGTTIN || WSTOPSIG(status) == SIGTTOU)) {
            if (kill(-pid, SIGCONT) == -1) {
                return 1;
            }
            continue;
        }
        if (stop && foreground && tcsetpgrp(terminal, getpgrp()) == -1) {
            return 1;
        }
        if (!stop && holder > 0 &&
            (kill(holder, SIGKILL) == -1 || waitpid(holder, nullptr, 0) == -1)) {
            return 1;
        }
        if (!tell(status) || !stop) {
            return stop ? 1 : 0;
        }
        char fg = 0;
        if (read(commands, &fg, 1) == 1 && fg == 'f') {
            foreground = true;
            if (tcsetpgrp(terminal, pid) == -1) {
                return 1;
            }
        } else if (kill(-pid, SIGKILL) == -1) {
            return 1;
        }
        if (kill(-pid, SIGCONT) == -1) {
            return 1;
        }
    }
}
