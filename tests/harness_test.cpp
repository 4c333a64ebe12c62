// The tests of the harness itself: it makes each state that harness.h promises. The harness
// starts its probe (probe.cpp) in each state, as it starts the media program, and the probe's
// report of what it found is held against what harness.h says of that state, so that a harness
// that stops making a state fails here, even where the media program would do nothing different
// in it.
#include "expected.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::string_literals;
using rows::operator<<;

// A state, by name, and what is typed in it.
struct Probed {
    const char *name;
    Streams streams;
    const char *typed = "1\n";
};

// The probe's report of a run in `streams`, started by the command `leader` where that is given:
// each line's first word, and the rest of its line; a key that several lines share ("fd",
// "environment", "argument", "started", "limit") keeps them all, in order, joined by line breaks.
std::map<std::string, std::string> probe(const Probed &p, std::vector<std::string> leader = {})
{
    Scratch fifo("report");
    Fd report;
    if (mkfifo(fifo.path.c_str(), 0600) == 0) {
        report.reset(open(fifo.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    }
    std::map<std::string, std::string> facts;
    std::string status;
    std::string text;
    if (report.fd >= 0) {
        Streams streams = p.streams;
        streams.arguments.insert(streams.arguments.begin(), fifo.path);
        leader.emplace_back(MEDIA_PROBE);
        Media media(p.typed, streams, leader);
        status = media.finish();
        char buf[4096];
        ssize_t got = 0;
        while ((got = read(report.fd, buf, sizeof buf)) > 0) {
            text.append(buf, static_cast<std::size_t>(got));
        }
    }
    facts["status"] = status;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::size_t space = line.find(' ');
        std::string key = line.substr(0, space);
        std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        std::string &fact = facts[key];
        fact += fact.empty() ? rest : "\n" + rest;
    }
    return facts;
}

// What harness.h promises a standard stream to be, as the probe words it, less the inode.
std::string input_of(const Streams &s)
{
    switch (s.input) {
    case Input::typed:
    case Input::held_open:
        return "pipe r";
    case Input::nonblocking:
        return "pipe r nonblock";
    case Input::terminal:
    case Input::terminal_held_open:
        return "terminal rw";
    case Input::file:
        return "file 0 rw";
    case Input::file_read_on:
        return "file " + std::to_string(header.size()) + " rw";
    case Input::directory:
        return "directory r";
    case Input::closed:
        return "closed";
    case Input::null:
        return "null r";
    }
    return "";
}

std::string sink_of(Sink sink, int fd)
{
    switch (sink) {
    case Sink::pipe:
        return fd == 2 ? "pipe w direct" : "pipe w";
    case Sink::terminal:
        return "terminal rw";
    case Sink::hung_up:
        return "hung-up terminal rw";
    case Sink::full:
        return "full w";
    case Sink::closed:
        return "closed";
    case Sink::gone:
        return "pipe w";
    case Sink::file:
        return "file 0 rw";
    case Sink::appended:
        return "file 0 rw append";
    case Sink::overwritten:
        return "file 0 rw";
    case Sink::inputs:
        return "file 0 w append";
    case Sink::null:
        return "null w";
    case Sink::filled:
        return "pipe w";
    case Sink::socket:
        return "socket rw";
    case Sink::unconnected:
        return "unconnected socket rw";
    case Sink::output:
        return "";
    }
    return "";
}

// The modes of the terminal that `s` gives, as the probe names them (harness.h): those of a new
// terminal with its echo turned off, but for what the row's stty words and tostop change.
std::string modes_of(const Streams &s)
{
    bool echo = false;
    bool icanon = true;
    bool isig = true;
    bool opost = true;
    bool icrnl = true;
    std::string min = "1";
    for (auto word = s.stty.begin(); word != s.stty.end(); ++word) {
        echo = *word == "echo" || (echo && *word != "-echo");
        icanon = icanon && *word != "-icanon" && *word != "raw";
        isig = isig && *word != "-isig" && *word != "raw";
        opost = opost && *word != "-opost" && *word != "raw";
        icrnl = icrnl && *word != "-icrnl" && *word != "raw";
        if (*word == "raw") {
            min = "1";
        } else if (*word == "min") {
            min = *++word;
        }
    }
    std::string named = echo ? " echo" : "";
    named += s.tostop ? " tostop" : "";
    named += icanon ? "" : " -icanon";
    named += isig ? "" : " -isig";
    named += opost ? "" : " -opost";
    named += icrnl ? "" : " -icrnl";
    named += min == "1" ? "" : " min " + min;
    return named;
}

class Harness : public testing::TestWithParam<Probed> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Harness);

TEST_P(Harness, MakesTheStateItPromises)
{
    const Streams &s = GetParam().streams;
    std::map<std::string, std::string> got = probe(GetParam());
    ASSERT_EQ(got["status"], exited(0)) << "the probe did not report";
    std::istringstream fds(got["fd"]);
    std::string fd[3];
    for (std::string &line : fd) {
        std::getline(fds, line);
    }
    auto kind = [](const std::string &line) { return line.substr(2, line.find(" inode") - 2); };
    EXPECT_EQ(kind(fd[0]), input_of(s));
    EXPECT_EQ(kind(fd[1]), sink_of(s.output, 1));
    if (s.error == Sink::output) {
        EXPECT_EQ(fd[2].substr(1), fd[1].substr(1)) << "standard error is not standard output's";
    } else {
        EXPECT_EQ(kind(fd[2]), sink_of(s.error, 2));
    }
    EXPECT_EQ(got["others"], s.descriptor_left ? "3" : "") << "descriptors beyond the three";

    // An orphaned job is in its shell's group, whose read of the terminal fails.
    bool grouped = (s.job != Job::none && s.job != Job::orphaned) || s.controlling_terminal;
    EXPECT_EQ(got["group"], grouped ? "own" : "parent's");
    EXPECT_EQ(got["session"], s.controlling_terminal ? "own" : "parent's");
    std::string terminal = "none";
    if (s.controlling_terminal || s.job == Job::foreground) {
        terminal = "foreground";
    } else if (s.job == Job::background || s.job == Job::orphaned) {
        terminal = "background";
    }
    if (terminal != "none") {
        terminal += modes_of(s);
    }
    EXPECT_EQ(got["terminal"], terminal);
    if (s.job == Job::orphaned && s.input == Input::terminal) {
        EXPECT_EQ(got["read"], "Input/output error");
    }

    // Signals as the probe lists them: in order, by number.
    auto listed = [](std::vector<int> signals) {
        std::sort(signals.begin(), signals.end());
        std::string list;
        for (int sig : signals) {
            list.append(list.empty() ? "" : " ").append(std::to_string(sig));
        }
        return list;
    };
    EXPECT_EQ(got["ignored"], listed(s.ignored));
    EXPECT_EQ(got["blocked"], listed(s.blocked));

    std::vector<std::string> environment = {
        "LC_ALL="s + s.locale, "LANG="s + s.locale, "LOCPATH="s + MEDIA_LOCPATH};
    environment.insert(environment.end(), s.environment.begin(), s.environment.end());
    std::sort(environment.begin(), environment.end());
    // In a session, each variable of a login's that the row does not give names the home, or a
    // place in it, where it names a place.
    const std::string home = got["folder"];
    const std::pair<const char *, const char *> logins[] = {{"HOME", ""},
                                                            {"USER", nullptr},
                                                            {"LOGNAME", nullptr},
                                                            {"SHELL", nullptr},
                                                            {"PATH", nullptr},
                                                            {"TERM", nullptr},
                                                            {"TMPDIR", "/"},
                                                            {"XDG_CONFIG_HOME", "/"},
                                                            {"XDG_DATA_HOME", "/"},
                                                            {"XDG_STATE_HOME", "/"},
                                                            {"XDG_CACHE_HOME", "/"},
                                                            {"XDG_RUNTIME_DIR", "/"}};
    std::vector<std::string> given;
    std::istringstream vars(got["environment"]);
    for (std::string var; std::getline(vars, var);) {
        given.push_back(var);
    }
    if (s.session) {
        for (const auto &[name, within] : logins) {
            std::string set = name + "="s;
            if (std::any_of(environment.begin(), environment.end(), [&set](const std::string &var) {
                    return var.starts_with(set);
                })) {
                continue;
            }
            auto var = std::find_if(given.begin(), given.end(), [&set](const std::string &v) {
                return v.starts_with(set);
            });
            if (var == given.end()) {
                ADD_FAILURE() << "a session without " << name;
                continue;
            }
            if (within != nullptr) {
                EXPECT_TRUE(var->starts_with(set + home + within)) << *var << " is not in " << home;
            }
            given.erase(var);
        }
    }
    std::sort(given.begin(), given.end());
    EXPECT_EQ(given, environment);
    EXPECT_EQ(got["decimal"],
              "point "s + (std::string_view(s.locale).starts_with("ro_RO") ? "," : "."));

    std::string arguments;
    for (const std::string &arg : s.arguments) {
        arguments += (arguments.empty() ? "" : "\n") + arg;
    }
    EXPECT_EQ(got["argument"], arguments);
    if (s.own_folder || s.session) {
        EXPECT_TRUE(got["folder"].starts_with(temporary() + "/media_test.")) << got["folder"];
    } else {
        EXPECT_EQ(got["folder"], std::filesystem::current_path().string());
    }
    if (s.through_link) {
        EXPECT_TRUE(got["name"].ends_with("/mean")) << got["name"];
    } else {
        EXPECT_EQ(got["name"], s.name.empty() ? MEDIA_PROBE : s.name);
    }

    // The limits from the start hold there, and still once it has waited; the others hold then.
    std::map<int, std::string> started = {{RLIMIT_CORE, "0"}};
    auto value = [](rlim_t v) { return v == RLIM_INFINITY ? "unlimited" : std::to_string(v); };
    for (const Limit &l : s.limits) {
        started[l.resource] = value(l.value);
    }
    std::map<int, std::string> waited = started;
    for (const Limit &l : s.limits_once_it_waits) {
        waited[l.resource] = value(l.value);
    }
    const std::pair<int, const char *> names[] = {{RLIMIT_NOFILE, "NOFILE"},
                                                  {RLIMIT_AS, "AS"},
                                                  {RLIMIT_FSIZE, "FSIZE"},
                                                  {RLIMIT_CORE, "CORE"}};
    for (const auto &[when, limits] : {std::pair("started", started), {"limit", waited}}) {
        for (const auto &[resource, name] : names) {
            if (limits.contains(resource)) {
                std::string want = "\n"s + name + " " + limits.at(resource) + "\n";
                EXPECT_NE(("\n" + got[when] + "\n").find(want), std::string::npos)
                    << name << " is not " << limits.at(resource) << " in the " << when
                    << " limits:\n"
                    << got[when];
            }
        }
    }
}

// Every value of each field of Streams, and where a field needs another (a limit set while it
// waits, a pipe; a job, a terminal), with it.
const Probed states[] = {
    {"Typed", {}},
    {"HeldOpen", {.input = Input::held_open}},
    {"Nonblocking", {.input = Input::nonblocking}},
    {"TerminalInput", {.input = Input::terminal}},
    {"TerminalHeldOpen", {.input = Input::terminal_held_open}},
    {"File", {.input = Input::file}},
    {"FileReadOn", {.input = Input::file_read_on}},
    {"Directory", {.input = Input::directory}, ""},
    {"ClosedInput", {.input = Input::closed}, ""},
    {"Null", {.input = Input::null}, ""},
    {"TerminalOutput", {.output = Sink::terminal}},
    {"TerminalError", {.error = Sink::terminal}},
    {"TerminalBoth", {.input = Input::terminal, .output = Sink::terminal, .error = Sink::terminal}},
    {"HungUp", {.output = Sink::hung_up}},
    {"Full", {.output = Sink::full, .error = Sink::full}},
    {"Closed", {.output = Sink::closed, .error = Sink::closed}},
    {"Gone", {.output = Sink::gone, .error = Sink::gone}},
    {"OutputFile", {.output = Sink::file}},
    {"Appended", {.output = Sink::appended}},
    {"ErrorToOutput", {.output = Sink::file, .error = Sink::output}},
    {"Overwritten", {.output = Sink::overwritten}},
    {"OutputToTheInputsFile", {.input = Input::file, .output = Sink::inputs}},
    {"OutputNull", {.output = Sink::null}},
    {"OutputFilled", {.output = Sink::filled}},
    {"Sockets", {.output = Sink::socket, .error = Sink::socket}},
    {"UnconnectedSockets", {.output = Sink::unconnected, .error = Sink::unconnected}},
    {"ErrorToTerminalOutput", {.output = Sink::terminal, .error = Sink::output}},
    {"Ignored", {.ignored = {SIGPIPE, SIGXFSZ}}},
    {"IgnoredAsNohupLeavesThem", {.ignored = {SIGHUP, SIGINT, SIGQUIT, SIGUSR1}}},
    {"Blocked", {.blocked = {SIGUSR1, SIGWINCH, SIGCHLD}}},
    {"IgnoredAndBlockedNamed", {.ignored = {SIGTERM}, .blocked = {SIGALRM}, .name = "media"}},
    {"BlockedAsAForegroundJob",
     {.input = Input::terminal,
      .output = Sink::terminal,
      .blocked = {SIGUSR2},
      .job = Job::foreground}},
    {"Locale", {.locale = "ro_RO.UTF-8"}},
    {"Environment", {.environment = {"TERM=xterm-256color", "HOME=/nonexistent"}}},
    {"Arguments", {.arguments = {"--help", "a file"}}},
    {"Limits", {.output = Sink::file, .limits = {{RLIMIT_FSIZE, 9}, {RLIMIT_AS, 1U << 30U}}}},
    {"LimitsOnceItWaits", {.limits_once_it_waits = {{RLIMIT_NOFILE, 3}, {RLIMIT_AS, 1U << 30U}}}},
    {"ControllingTerminal", {.controlling_terminal = true}},
    {"OwnGroup", {.job = Job::own_group}},
    {"Foreground", {.input = Input::terminal, .output = Sink::terminal, .job = Job::foreground}},
    {"ForegroundEchoing",
     {.input = Input::terminal,
      .output = Sink::terminal,
      .job = Job::foreground,
      .stty = {"echo"}}},
    {"ForegroundEchoingRaw",
     {.input = Input::terminal,
      .output = Sink::terminal,
      .job = Job::foreground,
      .stty = {"echo", "raw"}}},
    {"ForegroundNoncanonicalWaitingForNothing",
     {.input = Input::terminal,
      .output = Sink::terminal,
      .job = Job::foreground,
      .stty = {"echo", "-icanon", "min", "0"}},
     ""},
    {"ForegroundEachModeOff",
     {.input = Input::terminal,
      .output = Sink::terminal,
      .job = Job::foreground,
      .stty = {"echo", "-isig", "-opost", "-icrnl", "-echo"}}},
    {"Background", {.input = Input::file, .output = Sink::terminal, .job = Job::background}},
    {"BackgroundTostop",
     {.input = Input::file, .output = Sink::terminal, .job = Job::background, .tostop = true}},
    {"Orphaned", {.input = Input::terminal, .output = Sink::terminal, .job = Job::orphaned}},
    {"ThroughLink", {.through_link = true}},
    {"Named", {.name = "media"}},
    {"DescriptorLeftOpen", {.descriptor_left = true}},
    {"OwnFolder", {.limits = {{RLIMIT_CORE, RLIM_INFINITY}}, .own_folder = true}},
    {"Session", {.session = true}},
    {"SessionWithATermOfItsOwn", {.environment = {"TERM=dumb"}, .session = true}},
    {"DescriptorLeftOpenToAJob",
     {.input = Input::file,
      .output = Sink::terminal,
      .job = Job::background,
      .descriptor_left = true}},
};

// A foreground job has its terminal from its start, however slowly its shell goes on, whether
// the program leads the job or another program that starts it does (strace, where it can trace):
// no process of the job is ever stopped by its terminal for a read.
struct Leader {
    const char *name;
    std::vector<std::string> command; // before the probe's
};

class ForegroundJob : public testing::TestWithParam<Leader> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ForegroundJob);

const Streams slow_shell = {
    .input = Input::terminal, .output = Sink::terminal, .job = Job::foreground, .slow_shell = true};

TEST_P(ForegroundJob, HasItsTerminalFromItsStart)
{
    std::map<std::string, std::string> got = probe({"SlowShell", slow_shell}, GetParam().command);
    EXPECT_EQ(got["status"], exited(0));
    EXPECT_EQ(got["terminal"], "foreground");
    EXPECT_EQ(got["read"], "1");
}

std::vector<Leader> leaders()
{
    std::vector<Leader> rows;
    if (devices_for(slow_shell)) {
        rows.push_back({"LedByTheProbe", {}});
        if (devices().trace) {
            rows.push_back({"LedByStrace", {MEDIA_STRACE, "-f", "-qq", "-o", "/dev/null", "--"}});
        }
    }
    return rows;
}
INSTANTIATE_TEST_SUITE_P(EveryState, ForegroundJob, testing::ValuesIn(leaders()), rows::by_name());

// A run's plan: the words before the command and the environment, as the leaders that start it
// and the program itself read them; "SHELL" and "START" stand for the harness's shell and starter.
struct Planned {
    const char *name;
    Streams streams;
    std::vector<std::string> words;
    std::string file; // what is run
};

std::string shell_fd(std::size_t i)
{
    return std::to_string(shell_fds.at(i));
}

const Planned planned[] = {
    {"Direct", {.arguments = {"a"}}, {"/x/media", "a"}, "/x/media"},
    {"Named", {.name = "mean"}, {"mean"}, "/x/media"},
    {"ThroughALink", {.through_link = true}, {"/t/mean"}, "/t/mean"},
    {"NamedByTheStarter",
     {.ignored = {SIGINT}, .arguments = {"a"}, .name = "mean"},
     {"START", "--ignore", std::to_string(SIGINT), "--name", "mean", "--", "/x/media", "a"},
     "START"},
    {"StartedByTheShell",
     {.input = Input::terminal, .blocked = {SIGTERM}, .job = Job::foreground, .slow_shell = true},
     {"SHELL",
      "--slow",
      shell_fd(0),
      shell_fd(1),
      shell_fd(2),
      "foreground",
      "START",
      "START",
      "--block",
      std::to_string(SIGTERM),
      "--",
      "/x/media"},
     "SHELL"},
};

class Plans : public testing::TestWithParam<Planned> {};

TEST_P(Plans, PutTheLeadersBeforeTheCommand)
{
    const Planned &p = GetParam();
    Plan got = plan(p.streams, {"/x/media"}, "", p.streams.through_link ? "/t/mean" : "");
    auto named = [](const std::string &word) {
        return word == MEDIA_SHELL ? "SHELL"s : word == MEDIA_START ? "START"s : word;
    };
    std::vector<std::string> words;
    std::transform(got.words.begin(), got.words.end(), std::back_inserter(words), named);
    EXPECT_EQ(words, p.words);
    EXPECT_EQ(named(got.file), p.file);
}
INSTANTIATE_TEST_SUITE_P(EveryLeader, Plans, testing::ValuesIn(planned), rows::by_name());

// A session's variables name its home, but for those that the run is given, which hold; the
// locale's come first.
TEST(Plan, GivesASessionItsHomeButWhatItIsGiven)
{
    Plan got = plan({.environment = {"HOME=/given"}, .session = true}, {"/x/media"}, "/h");
    auto has = [&got](const std::string &var) {
        return std::find(got.env.begin(), got.env.end(), var) != got.env.end();
    };
    EXPECT_EQ(got.env.front(), "LC_ALL=C.UTF-8");
    EXPECT_TRUE(has("HOME=/given") && !has("HOME=/h")) << testing::PrintToString(got.env);
    EXPECT_TRUE(has("TMPDIR=/h/tmp")) << testing::PrintToString(got.env);
    EXPECT_EQ(got.folder, "/h");
}

// What no run can be started in is refused by its plan, before anything is made, by name.
struct Refused {
    const char *name;
    Streams streams;
    const char *why;
    std::vector<std::string> command{"/x/media"};
};

const Refused refused[] = {
    {"JobAtAHungUpTerminal",
     {.input = Input::terminal, .output = Sink::hung_up, .job = Job::foreground},
     "no job can be started at a terminal whose other side has closed"},
    {"JobWithATerminalOfItsOwn",
     {.input = Input::terminal, .controlling_terminal = true, .job = Job::background},
     "a job's controlling terminal is its shell's"},
    {"SlowShellOfNoJob", {.slow_shell = true}, "only a job of a terminal has a shell"},
    {"LimitsOnceItReadsAFile",
     {.input = Input::file, .limits_once_it_waits = {{RLIMIT_NOFILE, 3}}},
     "limits are set only on a program that reads a pipe"},
    {"LimitsOnAJob",
     {.limits_once_it_waits = {{RLIMIT_NOFILE, 3}}, .job = Job::background},
     "limits are set only on a program that the test starts itself, not its shell"},
    {"NameOfALaunchedProgram",
     {.name = "mean"},
     "the program is not started directly: it has no name",
     {"valgrind", "/x/media"}},
    {"ErrorFilledBefore", {.error = Sink::filled}, "only standard output is a pipe filled before"},
    {"ErrorToAFile", {.error = Sink::appended}, "only standard output goes to a file"},
    {"OutputToAPipesFile",
     {.output = Sink::inputs},
     "only standard output goes to the input's file"},
    {"OutputToItself",
     {.output = Sink::output},
     "only standard error goes to standard output's file"},
    {"NoSuchMode", {.input = Input::terminal, .stty = {"cooked"}}, "no terminal's mode is cooked"},
};

class Refuses : public testing::TestWithParam<Refused> {};

TEST_P(Refuses, WhatNoRunCanBeStartedIn)
{
    const Refused &r = GetParam();
    try {
        (void)plan(r.streams, r.command);
        ADD_FAILURE() << "planned";
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), r.why);
    }
}
INSTANTIATE_TEST_SUITE_P(EveryImpossibleState, Refuses, testing::ValuesIn(refused),
                         rows::by_name());

// The states that this machine gives.
INSTANTIATE_TEST_SUITE_P(
    EveryState, Harness,
    testing::ValuesIn(rows_where(states, [](const Probed &p) { return devices_for(p.streams); })),
    rows::by_name());

} // namespace
