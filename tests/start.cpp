// How the harness leaves the program the signals and limits that a parent can leave it, as a
// shell's `trap '' SIG`, a parent's mask or `ulimit` does: it starts this with the program's
// command, and this sets them, then runs the command in its own place (the same process, so the
// same process ID, group and parent), as `exec` does. A signal given as ignored is ignored, one
// given as blocked is in the signal mask, and every other is as this was started with: at its
// default action, and not blocked. A limit given is the soft limit of its resource, a number of
// setrlimit(2). It writes nothing but its usage, on standard error, when it is called wrongly, and
// where it cannot do as told, it exits with status 127, as a shell does when it cannot start a
// command.
//
// Usage: start [--ignore SIGNAL]... [--block SIGNAL]... [--limit RESOURCE:VALUE]... [--name NAME]
//              -- FILE [ARGUMENT...]
// runs FILE with ARGUMENTs, named NAME (FILE where no name is given).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

int usage(const char *name)
{
    (void)std::fprintf(stderr,
                       "usage: %s [--ignore SIGNAL]... [--block SIGNAL]... "
                       "[--limit RESOURCE:VALUE]... [--name NAME] -- FILE [ARGUMENT...]\n"
                       "runs FILE with the signals given ignored or blocked and the limits "
                       "given set, as exec does\n",
                       name);
    return 127;
}

} // namespace

int main(int argc, char **argv)
{
    sigset_t blocked;
    sigemptyset(&blocked);
    const char *name = nullptr;
    int i = 1;
    for (; i + 1 < argc && std::string_view(argv[i]) != "--"; i += 2) {
        std::string_view option = argv[i];
        char *end = nullptr;
        long number = std::strtol(argv[i + 1], &end, 10);
        if (option == "--limit") {
            char *rest = nullptr;
            rlimit now{};
            auto resource = static_cast<decltype(RLIMIT_AS)>(number);
            if (*end != ':' || getrlimit(resource, &now) == -1) {
                return usage(argv[0]);
            }
            now.rlim_cur = std::strtoull(end + 1, &rest, 10);
            if (*rest != '\0' || setrlimit(resource, &now) == -1) {
                return usage(argv[0]);
            }
            continue;
        }
        int sig = *end == '\0' && number > 0 && number < NSIG ? static_cast<int>(number) : 0;
        if (sig == 0 && option != "--name") {
            return usage(argv[0]);
        }
        if (option == "--ignore") {
            if (std::signal(sig, SIG_IGN) == SIG_ERR) {
                return 127;
            }
        } else if (option == "--block") {
            if (sigaddset(&blocked, sig) == -1) {
                return 127;
            }
        } else if (option == "--name") {
            name = argv[i + 1];
        } else {
            return usage(argv[0]);
        }
    }
    if (i + 1 >= argc) {
        return usage(argv[0]);
    }
    if (sigprocmask(SIG_BLOCK, &blocked, nullptr) == -1) {
        return 127;
    }
    std::vector<char *> args(argv + i + 1, argv + argc);
    args.push_back(nullptr);
    if (name != nullptr) {
        args[0] = const_cast<char *>(name);
    }
    execvp(argv[i + 1], args.data());
    return 127;
}
