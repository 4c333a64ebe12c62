// The cases of the media program's tests in every state of its streams that a shell gives them,
// and what a person does to a run while it waits: a table of states, each row with all that is
// expected of it, byte for byte and exact on each platform the suite knows, and the signals, keys,
// jobs, limits and pauses of a console. How the program is started and read is in harness.h, and
// what each platform does differently in expected.h.
#include "dialogue.h"
#include "expected.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <termios.h>

namespace {

using namespace std::string_literals;
using testing::PrintToString;
using rows::operator<<;

// A run that fails writes its one line on standard error in a single write, so that lines from
// programs sharing the stream cannot interleave with it: seen where standard error is a pipe that
// keeps each write apart. Nothing reaches a controlling terminal that is none of its streams.
void expect_one_write(const Media &media, const Streams &streams)
{
    if (streams.error == Sink::pipe) {
        EXPECT_EQ(media.err_reads, media.err.empty() ? 0 : 1) << "writes of " << media.err;
    }
    EXPECT_EQ(media.tty, "");
}

// Carries out a dialogue's steps, then finishes the run and holds how it ended and all it wrote
// against the row; a step that fails ends the test there. Either way the test shows the
// transcript: each step, and what the run had written by then.
TEST_P(Dialogues, GoAsTheirRowsSay)
{
    const Dialogue &d = GetParam();
    Media media(d.typed, d.streams);
    std::string transcript = "typed " + PrintToString(d.typed) + " from the start\n";
    auto named = [](int sig) {
        const char *abbreviation = sigabbrev_np(sig);
        return abbreviation != nullptr ? "SIG"s + abbreviation : "signal " + std::to_string(sig);
    };
    for (const Step &step : d.steps) {
        std::string did;
        bool done = true;
        switch (step.act) {
        case Step::Act::type:
            did = "typed " + PrintToString(step.text);
            done = media.send(step.text);
            break;
        case Step::Act::await:
            did = "awaited " + PrintToString(step.text);
            done = media.await(step.text.size()) && media.out == step.text;
            break;
        case Step::Act::signal:
            did = "sent " + named(step.n);
            media.signal(step.n);
            break;
        case Step::Act::press:
            did = "pressed " + PrintToString(step.text);
            media.press(step.text);
            break;
        case Step::Act::stopped:
            did = "awaited a stop by " + named(step.n);
            done = media.stopped() == step.n;
            break;
        case Step::Act::resume:
            did = "went on as fg does";
            media.resume();
            break;
        case Step::Act::pause:
            did = "paused " + std::to_string(step.n) + " s";
            std::this_thread::sleep_for(std::chrono::seconds(step.n));
            break;
        }
        transcript += did + (done ? "" : ", which did not happen in time") + "; written by then " +
                      PrintToString(media.out) + " and " + PrintToString(media.err) + "\n";
        ASSERT_TRUE(done) << transcript;
    }
    std::string status = media.finish();
    SCOPED_TRACE(transcript + "ended " + status + ", having written " + PrintToString(media.out) +
                 " and " + PrintToString(media.err));
    EXPECT_EQ(status, d.status);
    if (d.or_out && media.out == *d.or_out) {
        EXPECT_EQ(media.out, *d.or_out);
    } else {
        EXPECT_EQ(media.out, d.out);
    }
    EXPECT_EQ(media.err, d.err);
    if (d.left) {
        EXPECT_EQ(media.left_in_folder().size(), *d.left) << "files left in its folder";
    }
}

// A person ends a run that waits for a number with Ctrl-C (SIGINT), by closing its window
// (SIGHUP) or by having it ended (SIGTERM): the signal ends it, with the prompts written so far
// and nothing more. Under Wine, SIGINT is Ctrl-C, after which the program exits, having written
// one more prompt or not, with the status that expected.h gives.
std::vector<Dialogue> ended()
{
    auto ends = [](const char *name, int sig) {
        bool exits = sig == SIGINT && here.interrupt_exits;
        Dialogue d = {name,
                      {.input = Input::held_open},
                      "3 5\n",
                      {prompts(2), ::sig(sig)},
                      killed(sig),
                      prompts_of(2)};
        if (exits) {
            d.status = interrupted;
            d.or_out = prompts_of(2) + "nr=";
        }
        return d;
    };
    return where_it_runs(std::vector<Dialogue>{
        ends("Interrupt", SIGINT), ends("HangUp", SIGHUP), ends("Terminate", SIGTERM)});
}
INSTANTIATE_TEST_SUITE_P(Signal, Dialogues, testing::ValuesIn(ended()), rows::by_name());

// A person has a run that waits for a number stopped, with kill(2) as `kill -TSTP` or
// `kill -STOP` sends it to the job's process group, and later continued (SIGCONT); or resizes the
// terminal's window (SIGWINCH). None of it shows: once the rest is typed, the run writes, and
// ends, as one that was never stopped. (Keys types Ctrl-Z at the terminal instead.)
std::vector<Dialogue> interruptions()
{
    const Streams own = {.job = Job::own_group};
    const Streams terminal = {
        .input = Input::terminal, .output = Sink::terminal, .job = Job::own_group};
    auto goes_on = [](const char *name, const Streams &streams, std::vector<Step> steps) {
        steps.insert(steps.begin(), prompts(2));
        steps.push_back(type("-2 5\n"));
        return Dialogue{name, streams, "3 4\n", steps, exited(0), output(3, "4.5")};
    };
    return where_it_runs(std::vector<Dialogue>{
        goes_on("SigtstpThenSigcont", own, {sig(SIGTSTP), stopped(SIGTSTP), sig(SIGCONT)}),
        goes_on("StoppedAndContinued", own, {sig(SIGSTOP), stopped(SIGSTOP), sig(SIGCONT)}),
        goes_on("SigtstpThenSigcontAtATerminal",
                terminal,
                {sig(SIGTSTP), stopped(SIGTSTP), sig(SIGCONT)}),
        goes_on("ResizedAtATerminal", terminal, {sig(SIGWINCH)}),
        goes_on("StoppedTwiceAndResized",
                terminal,
                {sig(SIGTSTP),
                 stopped(SIGTSTP),
                 sig(SIGCONT),
                 sig(SIGWINCH),
                 sig(SIGSTOP),
                 stopped(SIGSTOP),
                 sig(SIGCONT)}),
    });
}
INSTANTIATE_TEST_SUITE_P(JobControl, Dialogues, testing::ValuesIn(interruptions()),
                         rows::by_name());

// The program changes no signal's action and not its mask: a signal that the manual does not name
// has its default action, sent while the program waits, and one that its parent left ignored (as
// nohup leaves SIGHUP, and a script's `&` SIGINT and SIGQUIT) or blocked changes nothing, nor
// does one whose default is to be ignored. A run that such a signal does not end goes on as one
// that was never sent it. Nor does it change the limit of a core file's size: with none, as
// `ulimit -c unlimited` leaves it, SIGQUIT leaves a core file in the folder that it was started
// in, where the system writes core files there (a pattern that pipes them to a service, or puts
// them in a folder of its own, would write beyond the test's folders, and the row is not made).
std::vector<Dialogue> inheritances()
{
    // Each signal that the manual does not name, and whether its default action ends a run.
    const std::pair<const char *, int> ending[] = {{"Sigusr1", SIGUSR1},
                                                   {"Sigusr2", SIGUSR2},
                                                   {"Sigalrm", SIGALRM},
                                                   {"Sigvtalrm", SIGVTALRM},
                                                   {"Sigprof", SIGPROF},
                                                   {"Sigio", SIGIO},
                                                   {"Sigpwr", SIGPWR},
                                                   {"Sigstkflt", SIGSTKFLT},
                                                   {"Sigsys", SIGSYS},
                                                   {"Sigtrap", SIGTRAP},
                                                   {"Sigbus", SIGBUS},
                                                   {"Sigfpe", SIGFPE},
                                                   {"Sigill", SIGILL},
                                                   {"Sigsegv", SIGSEGV},
                                                   {"Sigabrt", SIGABRT}};
    const std::pair<const char *, int> unheeded[] = {{"Sigchld", SIGCHLD}, {"Sigurg", SIGURG}};
    std::vector<Dialogue> rows;
    const Streams waiting = {.input = Input::held_open};
    // Sent while it waits for its second number, the signal ends the run, or it goes on.
    auto sent = [&rows](const std::string &name, const Streams &streams, int sig, bool ends) {
        if (ends) {
            rows.push_back(
                {name, streams, "3 4\n", {prompts(2), ::sig(sig)}, killed(sig), prompts_of(2)});
        } else {
            rows.push_back({name,
                            streams,
                            "3 4\n",
                            {prompts(2), ::sig(sig), type("-2 5\n")},
                            exited(0),
                            output(3, "4.5")});
        }
    };
    auto each = [&sent, &waiting](const std::string &name, int sig, bool ends) {
        Streams ignored = waiting;
        ignored.ignored = {sig};
        Streams blocked = waiting;
        blocked.blocked = {sig};
        sent(name, waiting, sig, ends);
        sent(name + "Ignored", ignored, sig, false);
        sent(name + "Blocked", blocked, sig, false);
    };
    for (const auto &[name, sig] : ending) {
        each(name, sig, true);
    }
    for (const auto &[name, sig] : unheeded) {
        each(name, sig, false);
    }
    each("Sigrtmin", SIGRTMIN, true);
    each("Sigrtmax", SIGRTMAX, true);
    // Those that the manual names, as nohup and a script's `&` leave them.
    const std::pair<const char *, int> named[] = {
        {"Sighup", SIGHUP}, {"Sigint", SIGINT}, {"Sigquit", SIGQUIT}, {"Sigterm", SIGTERM}};
    for (const auto &[name, sig] : named) {
        Streams ignored = waiting;
        ignored.ignored = {sig};
        sent(name + "Ignored"s, ignored, sig, false);
    }
    if (devices().cores_in_folder) {
        Streams unlimited = waiting;
        unlimited.limits = {{RLIMIT_CORE, RLIM_INFINITY}};
        unlimited.own_folder = true;
        sent("SigquitCoreUnlimited", unlimited, SIGQUIT, true);
        rows.back().left = 1; // its core file
    }
    return where_it_runs(rows);
}
INSTANTIATE_TEST_SUITE_P(FromTheParent, Dialogues, testing::ValuesIn(inheritances()),
                         rows::by_name());

// The same, as a product: each signal that a terminal or a parent sends a waiting run, with every
// other catchable signal at its default action, ignored, or blocked, as a parent may leave it.
// The sent signal ends the run, or changes nothing, as the manual says of it alone, whatever the
// other's state. A signal's test runs every state of the others, side by side, and reports each
// run that ends otherwise.
struct Sent {
    const char *name;
    int sig;
    bool ends; // whether its default action ends a run
};

class Product : public testing::TestWithParam<Sent> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Product);

TEST_P(Product, EndsAsTheSignalAloneSays)
{
    const Sent &signal = GetParam();
    std::vector<std::pair<std::string, Streams>> states = {{"every other at its default", {}}};
    for (int other = 1; other <= SIGRTMAX; other++) {
        if (other == signal.sig || other == SIGKILL || other == SIGSTOP ||
            (other > SIGSYS && other != SIGRTMIN && other != SIGRTMAX)) {
            continue;
        }
        std::string name = sigabbrev_np(other) != nullptr ? sigabbrev_np(other) : "RT";
        states.push_back({"SIG" + name + " ignored", {.ignored = {other}}});
        states.push_back({"SIG" + name + " blocked", {.blocked = {other}}});
    }
    std::string disagreeing;
    for (std::size_t first = 0; first < states.size(); first += 16) {
        std::vector<std::pair<std::string, std::unique_ptr<Media>>> runs;
        for (std::size_t i = first; i < std::min(first + 16, states.size()); i++) {
            Streams streams = states[i].second;
            streams.input = Input::held_open;
            runs.emplace_back(states[i].first, std::make_unique<Media>("3 4\n", streams));
        }
        for (auto &[state, media] : runs) {
            std::string status = prompted(*media, 2) ? "" : "no second prompt, ";
            media->signal(signal.sig);
            // The rest is typed either way: a signal that ends the run ends it as it is sent,
            // and one that should but does not is seen at once.
            std::string want = signal.ends ? prompts_of(2) : output(3, "4.5");
            media->send("-2 5\n");
            status += media->finish();
            if (status != (signal.ends ? killed(signal.sig) : exited(0)) || media->out != want ||
                !media->err.empty()) {
                disagreeing.append("with ").append(state).append(": ").append(status);
                disagreeing.append(", writing ").append(PrintToString(media->out));
                disagreeing.append(" and ").append(PrintToString(media->err)).append("\n");
            }
        }
    }
    EXPECT_EQ(disagreeing, "");
}

// Each run but one has another signal ignored or blocked, as its parent leaves it.
std::vector<Sent> sent_signals()
{
    const Sent all[] = {{"Sighup", SIGHUP, true},
                        {"Sigint", SIGINT, true},
                        {"Sigquit", SIGQUIT, true},
                        {"Sigterm", SIGTERM, true},
                        {"Sigusr1", SIGUSR1, true},
                        {"Sigalrm", SIGALRM, true},
                        {"Sigwinch", SIGWINCH, false},
                        {"Sigcont", SIGCONT, false},
                        {"Sigchld", SIGCHLD, false}};
    return rows_where(all, [](const Sent &s) {
        return runs_here({.input = Input::held_open, .ignored = {SIGUSR2}}, {.sent = {s.sig}});
    });
}
INSTANTIATE_TEST_SUITE_P(FromTheParent, Product, testing::ValuesIn(sent_signals()),
                         rows::by_name());

// A person may leave a run waiting for a number for as long as they like, and come back to it:
// here for longer than a minute.
std::vector<Dialogue> paused()
{
    return where_it_runs(std::vector<Dialogue>{{"OfAMinuteChangesNothing",
                                                {},
                                                "3 4\n",
                                                {prompts(2), pause(65), type("-2 5\n")},
                                                exited(0),
                                                output(3, "4.5")}});
}
INSTANTIATE_TEST_SUITE_P(Pause, Dialogues, testing::ValuesIn(paused()), rows::by_name());

// Each state of the streams, and what the program writes and how it ends in it. A row types its
// input, and states all that the output takes (standard error's line too, where the two share a
// file), the status, standard error, and what a file given as the input still holds after the
// program (where the row says, and the C library does not keep what it read ahead, as Windows'
// does), and the signal that stops it first, where one does, after which `fg` brings it to the
// foreground. Every line that a failing run writes on standard error goes out in one write.
struct State {
    std::string name;
    Streams streams;
    std::string typed;
    std::string out;
    std::string status;
    std::string err;
    std::optional<std::string> rest{};
    std::optional<int> stop{};
};

// A row that has its run stopped is made where a platform stops it.
Acts acts_of(const State &s)
{
    return {.stops = s.stop.has_value()};
}

class StreamStates : public testing::TestWithParam<State> {};

TEST_P(StreamStates, EndAsTheManualSays)
{
    const State &s = GetParam();
    std::optional<std::string> out = exact(s.out);
    if (system_here == nullptr || !out) {
        GTEST_FAIL() << "no expectation for " << s.name << " on " << platform;
    }
    Media media(s.typed, s.streams);
    if (s.stop) {
        ASSERT_EQ(media.stopped(), *s.stop) << "did not stop as the terminal says";
        media.resume();
    }
    EXPECT_EQ(media.finish(), s.status);
    EXPECT_EQ(media.out, *out);
    EXPECT_EQ(media.err, s.err);
    expect_one_write(media, s.streams);
    if (s.rest) {
        // A C library that keeps what it read ahead leaves the next reader nothing of the input,
        // but what the program wrote after it, where its output is its input's file.
        std::string written = s.streams.output == Sink::inputs ? out->substr(s.typed.size()) : "";
        EXPECT_EQ(media.rest(), here.keeps_read_ahead ? written : *s.rest);
    }
}

// What the rows say often, and their streams.
const std::string ok = exited(0);
const std::string failed = exited(1);
std::string unwritten(std::string_view reason)
{
    return cannot("write output", reason);
}
std::string unread(std::string_view reason)
{
    return cannot("read input", reason);
}
const std::string three = "3 4 -2 5";
const std::string mean_of_three = output(3, "4.5");
const std::string some = "3 1 2 3";
const std::string &many = beyond_most;
const std::string all_read = output(most, mean_up_to_most);
const std::string nan_only = output(0, not_a_number);
const std::string no_space = "No space left on device";
const std::string bad_fd = "Bad file descriptor";
const std::string &gone_err = reader_gone_err;
const std::string no_reader = unwritten(here.no_reader);
const std::string bad_nines = unread(beyond_64_bits_then_none_ready);
const std::string no_eagain = unread("Resource temporarily unavailable");
const std::string too_large = unwritten(here.too_large);

const Streams from_a_file = {.input = Input::file};
const Streams full = {.output = Sink::full};
const Streams shut = {.output = Sink::closed};
const Streams gone = {.output = Sink::gone};
const Streams gone_ignored = {.output = Sink::gone, .ignored = {SIGPIPE}};
const Streams none_ready = {.input = Input::nonblocking};

const State states[] = {
    // From a file, what the program has not read is left where the next reader of the file, as
    // in `( media; cat ) < file`, finds it, when the program ends by exiting. The C library reads
    // the file a block at a time and gives back what it did not use as the program exits, which
    // SIGPIPE does not let it do.
    {"FileReadToTheEnd", from_a_file, many, all_read, ok, "", " 1000"},
    {"FileReaderGone",
     {.input = Input::file, .output = Sink::gone},
     many,
     "",
     reader_gone,
     gone_err,
     ""},
    {"FileReaderGoneSigpipeIgnored",
     {.input = Input::file, .output = Sink::gone, .ignored = {SIGPIPE}},
     many,
     "",
     failed,
     no_reader,
     beyond_most.substr(beyond_most.find(' '))},
    // Output that cannot be written fails the run: one line on standard error and exit status 1.
    // When the reader of the output goes away, SIGPIPE ends the program, unless it was started
    // with SIGPIPE ignored; Windows has no SIGPIPE, and the write fails. A prompt is lost before
    // the first read, or only the mean, the last thing written.
    {"DevFull", full, some, "", failed, unwritten(no_space)},
    {"DevFullAtTheMean", full, "0", "", failed, unwritten(no_space)},
    {"OutputClosed", shut, some, "", failed, unwritten(bad_fd)},
    {"OutputClosedAtTheMean", shut, "0", "", failed, unwritten(bad_fd)},
    {"ReaderGone", gone, some, "", reader_gone, gone_err},
    {"ReaderGoneAtTheMean", gone, "0", "", reader_gone, gone_err},
    {"ReaderGoneSigpipeIgnored", gone_ignored, some, "", failed, no_reader},
    {"ReaderGoneSigpipeIgnoredAtTheMean", gone_ignored, "0", "", failed, no_reader},
    // Input that cannot be read is taken for the end of the input: every prompt and the mean are
    // still written, then the read's reason, and the run fails. The end of the input fails
    // nothing. libc++ converts the digits after the read that failed, and the conversion's ERANGE
    // takes the place of the read's EAGAIN in errno before the program can see it. The read that
    // ends the last number, the count's or a value's, is the one that fails.
    {"Directory", {.input = Input::directory}, "", nan_only, failed, unread(here.directory)},
    {"Closed", {.input = Input::closed}, "", nan_only, failed, unread(here.closed)},
    {"NothingReady", none_ready, "", nan_only, failed, no_eagain},
    {"NothingReadyAfterAValue", none_ready, "2 5 ", output(2, "5"), failed, no_eagain},
    {"NothingReadyAfterANumberBeyond64Bits",
     none_ready,
     "2 99999999999999999999",
     output(2, "2.14748e+09"),
     failed,
     bad_nines},
    {"NothingReadyRightAfterTheCount", none_ready, "3", output(3, not_a_number), failed, no_eagain},
    {"NothingReadyRightAfterTheLastNumber",
     none_ready,
     "2 4 5",
     output(2, "4.5"),
     failed,
     no_eagain},
    {"DevNull", {.input = Input::null}, "", nan_only, ok, ""},
    {"EndsEarly", {}, "3 4", output(3, "4"), ok, ""},
    // At a terminal, Ctrl-D at the start of a line ends the input; one whose other side has
    // closed, as when its window closes, takes no output.
    {"TerminalEndsEarly",
     {.input = Input::terminal, .output = Sink::terminal},
     "3 4\n",
     output(3, "4"),
     ok,
     ""},
    {"TerminalHungUp",
     {.output = Sink::hung_up},
     some,
     "",
     failed,
     unwritten("Input/output error")},
    // When the output is lost as well, the write's reason is the one line, given as soon as a
    // prompt cannot be delivered, without waiting for input.
    {"DirectoryOutputFull",
     {.input = Input::directory, .output = Sink::full},
     "",
     "",
     failed,
     unwritten(no_space)},
    {"NothingReadyOutputFull",
     {.input = Input::nonblocking, .output = Sink::full},
     "3 1 ",
     "",
     failed,
     unwritten(no_space)},
    {"NothingReadyOutputClosed",
     {.input = Input::nonblocking, .output = Sink::closed},
     "3 1 ",
     "",
     failed,
     unwritten(bad_fd)},
    {"NothingReadyReaderGoneSigpipeIgnored",
     {.input = Input::nonblocking, .output = Sink::gone, .ignored = {SIGPIPE}},
     "3 1 ",
     "",
     failed,
     no_reader},
    {"InputOpenOutputFull",
     {.input = Input::held_open, .output = Sink::full},
     "3 ",
     "",
     failed,
     unwritten(no_space)},
    {"InputAndOutputClosed",
     {.input = Input::closed, .output = Sink::closed},
     "",
     "",
     failed,
     unwritten(bad_fd)},
    // Output to a regular file is the same bytes. A file that cannot grow beyond nine bytes takes
    // three prompts, and the fourth ends the run at once, before the program waits for the
    // number it asks for; SIGXFSZ ends it unless it is ignored.
    {"File", {.output = Sink::file}, three, mean_of_three, ok, ""},
    {"FileCannotGrow",
     {.input = Input::held_open,
      .output = Sink::file,
      .ignored = {SIGXFSZ},
      .limits = {{RLIMIT_FSIZE, 9}}},
     "5 1 2 3 ",
     "nr=nr=nr=",
     failed,
     too_large},
    {"FileCannotGrowSigxfszDefault",
     {.input = Input::held_open, .output = Sink::file, .limits = {{RLIMIT_FSIZE, 9}}},
     "5 1 2 3 ",
     "nr=nr=nr=",
     killed(SIGXFSZ),
     ""},
    // With a controlling terminal that is none of its streams, the program writes nothing there.
    {"ControllingTerminal", {.controlling_terminal = true}, three, mean_of_three, ok, ""},
    {"ControllingTerminalFile",
     {.output = Sink::file, .controlling_terminal = true},
     three,
     mean_of_three,
     ok,
     ""},
    {"ControllingTerminalOutputFull",
     {.output = Sink::full, .controlling_terminal = true},
     three,
     "",
     failed,
     unwritten(no_space)},
    // What else a shell gives: the output thrown away, which the input is still read for, as in
    // `( media >/dev/null; cat ) < file`; a file that it writes over from its start, leaving the
    // rest of what it held (`1<> file`); the file that is its input, which it appends to
    // (`< data >> data`) and reads only what it held; a socket, and one never connected, whose
    // error line, with a long reason, reaches a socket whole; a pipe already full, whose reader
    // reads only once the program waits to write; a descriptor that its parent left open. Text
    // where a number belongs is left, with what follows it, for the next reader of a file.
    {"OutputNullFromAFile",
     {.input = Input::file, .output = Sink::null},
     "3 4 -2 5 7\n",
     "",
     ok,
     "",
     " 7\n"},
    {"OutputOverLongerText",
     {.output = Sink::overwritten},
     three,
     mean_of_three + std::string(earlier.substr(mean_of_three.size())),
     ok,
     ""},
    {"OutputAppendedToItsInput",
     {.input = Input::file, .output = Sink::inputs},
     "3 4 -2 5 7\n",
     "3 4 -2 5 7\n" + mean_of_three,
     ok,
     "",
     " 7\n" + mean_of_three},
    {"OutputSocket", {.output = Sink::socket}, three, mean_of_three, ok, ""},
    {"OutputSocketNeverConnected",
     {.output = Sink::unconnected, .error = Sink::socket},
     some,
     "",
     failed,
     unwritten(here.unconnected)},
    {"OutputPipeAlreadyFull", {.output = Sink::filled}, three, mean_of_three, ok, ""},
    {"ErrorSocketDirectory",
     {.input = Input::directory, .error = Sink::socket},
     "",
     nan_only,
     failed,
     unread(here.directory)},
    {"DescriptorLeftOpen", {.descriptor_left = true}, three, mean_of_three, ok, ""},
    {"FileTextWhereANumberBelongs", from_a_file, "3 5 abc 7\n", output(3, "5"), ok, "", "abc 7\n"},
};
INSTANTIATE_TEST_SUITE_P(Streams, StreamStates, testing::ValuesIn(where_it_runs(states)),
                         rows::by_name());

// A file that cannot grow beyond a given size takes, byte for byte, what fits of the output,
// wherever the limit falls: inside a prompt, between two, inside the mean. The write that does not
// fit ends the run at once, by SIGXFSZ, or, with SIGXFSZ ignored, with status 1 and its reason;
// where the whole output fits, the run is clean.
std::vector<State> cuts()
{
    std::vector<State> rows;
    for (std::size_t limit = 0; limit <= mean_of_three.size(); limit++) {
        for (bool ignored : {false, true}) {
            State cut = {"At" + std::to_string(limit) + (ignored ? "SigxfszIgnored" : ""),
                         {.input = Input::held_open,
                          .output = Sink::file,
                          .limits = {{RLIMIT_FSIZE, limit}}},
                         "3 4 -2 5 ",
                         mean_of_three.substr(0, limit),
                         ok,
                         ""};
            if (ignored) {
                cut.streams.ignored = {SIGXFSZ};
            }
            if (limit < mean_of_three.size()) {
                cut.status = ignored ? failed : killed(SIGXFSZ);
                cut.err = ignored ? too_large : "";
            }
            if (runs_here(cut.streams)) {
                rows.push_back(cut);
            }
        }
    }
    return rows;
}
INSTANTIATE_TEST_SUITE_P(FileFills, StreamStates, testing::ValuesIn(cuts()), rows::by_name());

// Standard error in each state a shell can give it, with a run that fails nothing, one whose
// output is lost and one whose input cannot be read. The line at a terminal is the same line, as
// the terminal shows it. Where the line cannot be written, the status alone tells of the failure;
// a reader gone raises SIGPIPE where there is one.
std::vector<State> errors()
{
    const std::pair<const char *, Streams> sinks[] = {
        {"Terminal", {.error = Sink::terminal}},
        {"Closed", {.error = Sink::closed}},
        {"Full", {.error = Sink::full}},
        {"Gone", {.error = Sink::gone}},
        {"GoneSigpipeIgnored", {.error = Sink::gone, .ignored = {SIGPIPE}}},
        {"Output", {.error = Sink::output}},
        {"OutputFile", {.output = Sink::file, .error = Sink::output}},
        {"OutputTerminal", {.output = Sink::terminal, .error = Sink::output}},
    };
    std::vector<State> rows;
    for (const auto &[sink, streams] : sinks) {
        bool shows = streams.error == Sink::terminal;
        bool joined = streams.error == Sink::output;
        bool raises = streams.error == Sink::gone && streams.ignored.empty();
        std::string fails = raises ? reader_gone : failed;
        std::string name = "Error"s + sink;
        Streams lost = streams;
        lost.output = Sink::full;
        Streams undone = streams;
        undone.input = Input::directory;
        std::string line = unread(here.directory);
        if (shows || streams.output == Sink::terminal) {
            line = shown(line);
        }
        rows.push_back({name, streams, three, mean_of_three, ok, ""});
        rows.push_back(
            {name + "OutputFull", lost, three, "", fails, shows ? shown(unwritten(no_space)) : ""});
        rows.push_back({name + "Directory",
                        undone,
                        "",
                        nan_only + (joined ? line : ""),
                        fails,
                        shows ? line : ""});
    }
    std::erase_if(rows, [](const State &row) { return !runs_here(row.streams, acts_of(row)); });
    return rows;
}
INSTANTIATE_TEST_SUITE_P(StandardError, StreamStates, testing::ValuesIn(errors()), rows::by_name());

// The streams in every combination that a shell at a terminal gives them: the input typed at the
// terminal, or from a pipe, a file, or a file of which another reader has read a line; the output
// to the terminal, a pipe, a new file or one that already holds text (>>); standard error to the
// terminal, a pipe, or standard output's own file (2>&1). Where any is the terminal, the run is
// its foreground job, with TERM unset, set as terminal emulators set it, and set to dumb. Every run
// writes the same bytes, and leaves to the next reader of a file what it did not read.
std::vector<State> combinations()
{
    const std::pair<const char *, Input> inputs[] = {{"Terminal", Input::terminal},
                                                     {"Pipe", Input::typed},
                                                     {"File", Input::file},
                                                     {"FileReadOn", Input::file_read_on}};
    const std::pair<const char *, Sink> outputs[] = {{"Terminal", Sink::terminal},
                                                     {"Pipe", Sink::pipe},
                                                     {"File", Sink::file},
                                                     {"Appended", Sink::appended}};
    const std::pair<const char *, Sink> error_sinks[] = {
        {"Terminal", Sink::terminal}, {"Pipe", Sink::pipe}, {"Output", Sink::output}};
    const char *const terms[] = {"", "TERM=xterm-256color", "TERM=dumb"};
    std::vector<State> rows;
    for (const auto &[in_name, in] : inputs) {
        for (const auto &[out_name, out] : outputs) {
            for (const auto &[err_name, err] : error_sinks) {
                for (std::string term : terms) {
                    Streams streams = {.input = in, .output = out, .error = err};
                    bool shown_there = at_terminal(streams);
                    if (!term.empty() && !shown_there) {
                        continue;
                    }
                    if (shown_there) {
                        streams.job = Job::foreground;
                    }
                    if (!term.empty()) {
                        streams.environment = {term};
                    }
                    bool file = in == Input::file || in == Input::file_read_on;
                    std::string said = out == Sink::appended ? std::string(logged) : "";
                    std::string name = "From"s + in_name + "To" + out_name + "ErrorTo" + err_name;
                    if (!term.empty()) {
                        name += term == "TERM=dumb" ? "Dumb" : "Xterm";
                    }
                    rows.push_back({name,
                                    streams,
                                    "3 4 -2 5 7\n",
                                    said + output(3, "4.5"),
                                    exited(0),
                                    "",
                                    file ? std::optional<std::string>(" 7\n") : std::nullopt});
                }
            }
        }
    }
    std::erase_if(rows, [](const State &row) { return !runs_here(row.streams, acts_of(row)); });
    return rows;
}
INSTANTIATE_TEST_SUITE_P(Shell, StreamStates, testing::ValuesIn(combinations()), rows::by_name());

// What the program does to the system, as strace sees its system calls in each state above: no
// more than reading standard input, writing standard output and error, and what the C and C++
// runtimes need to start and end (the loader's reading of its libraries, memory, the stack's
// limit read, the end). It looks at no path but the loader's (by stat, access or open), opens,
// writes, locks, truncates and changes nothing else, changes no flag or mode of its streams, and
// no signal's action, nor the signal mask; and it writes what the row says, as it does untraced.
// The first system call that does more is returned, as strace wrote it; nothing where there is
// none.
std::string trespass(const std::string &trace)
{
    static const std::regex call(R"re(^\d+ +([a-z_0-9]+)\((.*)\) += (-?\d+|\?).*$)re");
    static const std::regex library(R"re(^AT_FDCWD, )re"
                                    R"re("(/etc/ld\.so\.cache|/[^"]*/lib[^"/]*\.so[.0-9]*)", )re"
                                    R"re(O_RDONLY\|O_CLOEXEC$)re");
    const std::vector<std::string> runtime = {"brk",
                                              "mmap",
                                              "munmap",
                                              "mprotect",
                                              "madvise",
                                              "arch_prctl",
                                              "set_tid_address",
                                              "set_robust_list",
                                              "rseq",
                                              "futex",
                                              "getrandom",
                                              "fstat",
                                              "exit_group",
                                              "gettid"}; // libc++ asks, as it starts
    std::vector<std::string> opened;                     // the descriptors of the loader's files
    std::string searched; // the folder that the loader last looked for a library in
    std::istringstream lines(trace);
    bool first = true;
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (line.find(" --- ") != std::string::npos || line.find(" +++ ") != std::string::npos) {
            continue; // a signal delivered, or the end
        }
        if (!std::regex_match(line, m, call)) {
            return line;
        }
        std::string name = m[1];
        std::string args = m[2];
        std::string fd = args.substr(0, args.find(','));
        bool ours = std::find(opened.begin(), opened.end(), fd) != opened.end();
        bool allowed = false;
        if (first) {
            allowed = name == "execve";
        } else if (std::find(runtime.begin(), runtime.end(), name) != runtime.end()) {
            allowed = true;
        } else if (name == "access") {
            allowed = args.starts_with("\"/etc/ld.so.preload\"");
        } else if (name == "readlink" || name == "readlinkat") {
            // GNU's static start reads its own path.
            allowed = args.starts_with("\"/proc/self/exe\"") ||
                      args.starts_with("AT_FDCWD, \"/proc/self/exe\"");
        } else if (name == "openat") {
            std::smatch found;
            allowed = std::regex_search(args, found, library);
            std::string path = found[1];
            searched = allowed && path != "/etc/ld.so.cache" ? path.substr(0, path.rfind('/')) : "";
            opened.push_back(m[3]);
        } else if (name == "newfstatat") {
            // fstat(2) as the C library makes it, of a stream or of a library the loader opened;
            // or the loader's look at a folder of its RPATH where it did not find a library.
            allowed = ((fd == "0" || fd == "1" || fd == "2" || ours) &&
                       args.starts_with(fd + ", \"\", ") && args.ends_with(", AT_EMPTY_PATH")) ||
                      (!searched.empty() && args.starts_with("AT_FDCWD, \"" + searched + "\", ") &&
                       args.ends_with(", 0"));
        } else if (name == "read" || name == "pread64" || name == "lseek") {
            allowed = fd == "0" || ours;
        } else if (name == "close") {
            allowed = ours;
        } else if (name == "write" || name == "writev") {
            allowed = fd == "1" || fd == "2";
        } else if (name == "ioctl") {
            allowed = args.find(", TCGETS") != std::string::npos;
        } else if (name == "fcntl") {
            allowed = args.find(", F_GETFL") != std::string::npos ||
                      args.find(", F_GETFD") != std::string::npos;
        } else if (name == "prlimit64") {
            allowed = args.starts_with("0, RLIMIT_STACK, NULL,");
        } else if (name == "rt_sigaction" || name == "rt_sigprocmask") {
            std::string rest = args.substr(args.find(',') + 1);
            allowed = rest.starts_with(" NULL,");
        }
        if (!allowed) {
            return line;
        }
        first = false;
    }
    return first ? "no system call traced" : "";
}

class SystemCalls : public testing::TestWithParam<State> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SystemCalls);

TEST_P(SystemCalls, TouchNothingButTheStreams)
{
    const State &s = GetParam();
    Scratch file("trace");
    std::string status;
    std::string out;
    std::string err;
    {
        Media media(
            s.typed, s.streams, {MEDIA_STRACE, "-f", "-qq", "-o", file.path, "--", program()});
        status = media.finish();
        out = media.out;
        err = media.err;
    }
    std::ifstream read(file.path);
    std::string trace((std::istreambuf_iterator<char>(read)), std::istreambuf_iterator<char>());
    EXPECT_EQ(status, s.status);
    EXPECT_EQ(out, exact(s.out).value_or(s.out));
    EXPECT_EQ(err, s.err);
    EXPECT_EQ(trespass(trace), "") << "in the trace:\n" << trace;
}

// The rows above whose run strace can follow (runs_here()).
std::vector<State> traced()
{
    std::vector<State> rows;
    for (const std::vector<State> &table : {errors(), combinations()}) {
        rows.insert(rows.end(), table.begin(), table.end());
    }
    rows.insert(rows.end(), std::begin(states), std::end(states));
    std::erase_if(rows, [](const State &row) {
        Acts acts = acts_of(row);
        acts.traced = true;
        return !runs_here(row.streams, acts);
    });
    // Each again in a user's session, whose home holds what programs read, where it writes what
    // a bare run writes and looks at no path of it.
    std::size_t bare = rows.size();
    for (std::size_t i = 0; i < bare; i++) {
        State row = rows[i];
        row.name += "InASession";
        row.streams.session = true;
        rows.push_back(std::move(row));
    }
    return rows;
}
INSTANTIATE_TEST_SUITE_P(Traced, SystemCalls, testing::ValuesIn(traced()), rows::by_name());

// Under a limit that `ulimit` sets before its start, an address space of 32 MiB (as -v 32768),
// several times what the program takes, whatever count it is given, the run is the same.
const Streams small = {.limits = {{RLIMIT_AS, 32U << 20U}}};
const State ulimited[] = {
    {"AddressSpace32MiB", small, three, mean_of_three, ok, ""},
    {"AddressSpace32MiBLargeCount", small, "1000000000 " + up_to_most, all_read, ok, ""},
    {"AddressSpace32MiBLargestCount", small, "2147483647 1 2", output(most, "1.5"), ok, ""},
};
INSTANTIATE_TEST_SUITE_P(Ulimit, StreamStates, testing::ValuesIn(where_it_runs(ulimited)),
                         rows::by_name());

// With no descriptor left beyond the three standard streams once it waits for its first number
// (as `ulimit -n 3` would leave it, but a program that links to shared libraries cannot start
// so), the run is the same: the program opens nothing once it reads.
const State opening[] = {
    {"ThreeDescriptors",
     {.limits_once_it_waits = {{RLIMIT_NOFILE, 3}}},
     three,
     mean_of_three,
     ok,
     ""},
    {"ThreeDescriptorsOutputFull",
     {.output = Sink::full, .limits_once_it_waits = {{RLIMIT_NOFILE, 3}}},
     three,
     "",
     failed,
     unwritten(no_space)},
};
INSTANTIATE_TEST_SUITE_P(OpensNothingOnceItWaits, StreamStates,
                         testing::ValuesIn(where_it_runs(opening)), rows::by_name());

// A person types Ctrl-C, Ctrl-\ or Ctrl-Z at the terminal while the program, its foreground job,
// waits for a number, whether it reads the terminal or a pipe: the terminal sends SIGINT, SIGQUIT
// or SIGTSTP to the job. The first two end it with the prompts written so far; after the third,
// `fg` and the rest typed, the run ends as one that was never stopped. Either way the terminal's
// modes are as they were.
std::vector<Dialogue> keystrokes()
{
    const Streams foreground = {
        .input = Input::terminal, .output = Sink::terminal, .job = Job::foreground};
    const Streams piped = {
        .input = Input::held_open, .output = Sink::terminal, .job = Job::foreground};
    auto ends = [](std::string name, const Streams &streams, const char *key, int sig) {
        return Dialogue{std::move(name),
                        streams,
                        "3 5\n",
                        {prompts(2), press(key)},
                        killed(sig),
                        prompts_of(2)};
    };
    auto goes_on = [](std::string name, const Streams &streams) {
        return Dialogue{std::move(name),
                        streams,
                        "3 5\n",
                        {prompts(2), press("\x1a"), stopped(SIGTSTP), resume(), type("-2 4\n")},
                        exited(0),
                        output(3, "4.5")};
    };
    std::vector<Dialogue> rows;
    for (const auto &[from, streams] : {std::pair{"", foreground}, std::pair{"FromAPipe", piped}}) {
        rows.push_back(ends("CtrlC"s + from, streams, "\x03", SIGINT));
        rows.push_back(ends("CtrlBackslash"s + from, streams, "\x1c", SIGQUIT));
        rows.push_back(goes_on("CtrlZAndFg"s + from, streams));
    }
    return where_it_runs(rows);
}
INSTANTIATE_TEST_SUITE_P(Keys, Dialogues, testing::ValuesIn(keystrokes()), rows::by_name());

// A person at a terminal that echoes, in each of the modes that stty sets, types the count and
// then each number once its prompt shows, each line ended with the key that ends one there:
// Enter, a carriage return, but Ctrl-J, a line feed, where the terminal hands over whole lines
// yet does not turn a carriage return into a line feed (-icrnl). What the terminal shows follows
// from its modes alone: the prompts and the mean, and between them the echo of what was typed,
// its line feed shown as a carriage return and a line feed where output is processed (opost),
// and a carriage return that it hands over as it is, as ^M (echoctl).
// Where a read waits for no byte (-icanon min 0), the one after the count finds nothing typed,
// which is the end of the input. Either way the run ends as the manual says, and leaves the
// terminal's modes as they were.
struct Console {
    const char *name;
    std::vector<std::string> stty;
};

class APerson : public testing::TestWithParam<Console> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(APerson);

const Streams a_persons = {
    .input = Input::terminal_held_open, .output = Sink::terminal, .job = Job::foreground};

TEST_P(APerson, SeesWhatTheTerminalsModesShow)
{
    Streams streams = a_persons;
    streams.stty = GetParam().stty;
    termios t = terminal_modes(streams);
    bool canonical = (t.c_lflag & ICANON) != 0;
    bool crnl = (t.c_iflag & ICRNL) != 0;
    std::string enter = canonical && !crnl ? "\n" : "\r";
    std::string reaches = crnl && enter == "\r" ? "\n" : enter; // the program and the echo
    bool processed = (t.c_oflag & OPOST) != 0 && (t.c_oflag & ONLCR) != 0;
    std::string line_end = reaches == "\n" && processed ? "\r\n" : reaches;
    if (reaches == "\r" && (t.c_lflag & ECHOCTL) != 0) {
        line_end = "^M"; // a control character echoed as it is written, as ^ and a letter
    }
    auto echo = [&t, &line_end](const std::string &line) {
        return (t.c_lflag & ECHO) != 0 ? line + line_end : "";
    };
    Media media("3" + enter, streams);
    std::string shown = echo("3");
    if (!canonical && t.c_cc[VMIN] == 0) {
        shown += output(3, not_a_number);
    } else {
        for (const char *number : {"4", "-2", "5"}) {
            shown += "nr=";
            ASSERT_TRUE(media.await(shown.size())) << "showing " << PrintToString(media.out);
            EXPECT_TRUE(media.send(number + enter));
            shown += echo(number);
        }
        shown += "Media aritmetica=4.5";
    }
    EXPECT_EQ(media.finish(), exited(0));
    EXPECT_EQ(media.out, exact(shown));
    EXPECT_EQ(media.err, "");
}

const Console consoles[] = {
    {"Echoing", {"echo"}},
    {"EchoingRaw", {"echo", "raw"}},
    {"EchoingNoncanonical", {"echo", "-icanon"}},
    {"EchoingWithoutSignals", {"echo", "-isig"}},
    {"EchoingWithoutOutputProcessing", {"echo", "-opost"}},
    {"EchoingWithoutCarriageReturnToLineFeed", {"echo", "-icrnl"}},
    {"NotEchoing", {"echo", "-echo"}},
    {"EchoingAndWaitingForNoByte", {"echo", "-icanon", "min", "0"}},
};
INSTANTIATE_TEST_SUITE_P(
    AtATerminal, APerson,
    testing::ValuesIn(rows_where(consoles, [](const Console &) { return runs_here(a_persons); })),
    rows::by_name());

// Started in the background (`media < file &`), the program is not its terminal's foreground job.
// A new terminal lets a background job write to it, and the run is the same as in the foreground;
// with `stty tostop`, the job's first write to the terminal stops it (SIGTTOU), and a read of the
// terminal always does (SIGTTIN), until `fg` brings it to the foreground, where it goes on as one
// that was never stopped. With SIGTTIN ignored, or in a process group that is orphaned, the read
// fails instead (EIO), which is no end of the input: the run fails as for any input that cannot be
// read.
const Job behind = Job::background;
const State background_jobs[] = {
    {"FromAFile",
     {.input = Input::file, .output = Sink::terminal, .job = behind},
     three,
     mean_of_three,
     ok,
     ""},
    {"FromAPipe", {.output = Sink::terminal, .job = behind}, three, mean_of_three, ok, ""},
    {"FromAFileTostop",
     {.input = Input::file, .output = Sink::terminal, .job = behind, .tostop = true},
     three,
     mean_of_three,
     ok,
     "",
     {},
     SIGTTOU},
    {"FromAFileToAPipeTostop",
     {.input = Input::file, .job = behind, .tostop = true},
     three,
     mean_of_three,
     ok,
     ""},
    {"AtTheTerminal",
     {.input = Input::terminal, .output = Sink::terminal, .job = behind},
     three + "\n",
     mean_of_three,
     ok,
     "",
     {},
     SIGTTIN},
    {"ErrorAtTheTerminalTostop",
     {.input = Input::directory, .error = Sink::terminal, .job = behind, .tostop = true},
     "",
     nan_only,
     failed,
     shown(unread(here.directory)),
     {},
     SIGTTOU},
    {"AtTheTerminalOrphaned",
     {.input = Input::terminal, .output = Sink::terminal, .job = Job::orphaned},
     three + "\n",
     nan_only,
     failed,
     unread("Input/output error")},
    {"AtTheTerminalSigttinIgnored",
     {.input = Input::terminal, .output = Sink::terminal, .ignored = {SIGTTIN}, .job = behind},
     three + "\n",
     nan_only,
     failed,
     unread("Input/output error")},
};
INSTANTIATE_TEST_SUITE_P(AsAJob, StreamStates, testing::ValuesIn(where_it_runs(background_jobs)),
                         rows::by_name());

} // namespace
