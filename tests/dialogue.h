// Dialogues with a run, as rows: what is typed from the start, then steps, each what a person or
// a parent does to the run or waits for, then how the run ends and all that it wrote. A row reads
// as one line of what it checks, such as
//
//     {"CtrlZAndFg", foreground, "3 5\n",
//      {prompts(2), press("\x1a"), stopped(SIGTSTP), resume(), type("-2 4\n")},
//      exited(0), output(3, "4.5")},
//
// and what it needs of the platform follows from its streams and steps (runs_here()). A dialogue
// that fails shows its transcript: each step, and what the run had written by then.
#pragma once

#include "expected.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// One step of a dialogue: what is done, with the text or the number that it takes; the functions
// below write each kind of step as a word.
struct Step {
    enum class Act {
        type,    // type `text`, which the input must take in time
        await,   // wait until the output is `text`, and nothing more
        signal,  // send signal `n` as kill(2) sends it, to the job where the run is one
        press,   // press the keys `text` at the run's terminal
        stopped, // wait until the run has stopped, by signal `n`
        resume,  // go on with the stopped run as `fg` does
        pause,   // do nothing for `n` seconds
    };
    Act act;
    std::string text{};
    int n = 0;
};

inline Step type(std::string text)
{
    return {.act = Step::Act::type, .text = std::move(text)};
}
inline Step shows(std::string text)
{
    return {.act = Step::Act::await, .text = std::move(text)};
}
inline Step prompts(int count)
{
    return shows(prompts_of(count));
}
inline Step sig(int sig)
{
    return {.act = Step::Act::signal, .n = sig};
}
inline Step press(std::string keys)
{
    return {.act = Step::Act::press, .text = std::move(keys)};
}
inline Step stopped(int sig)
{
    return {.act = Step::Act::stopped, .n = sig};
}
inline Step resume()
{
    return {.act = Step::Act::resume};
}
inline Step pause(int seconds)
{
    return {.act = Step::Act::pause, .n = seconds};
}

// A dialogue: its name, the streams it runs with, what is in its input from the start, its steps,
// and then how it ends, all that it writes on standard output (or, where a platform may write
// either, `or_out`) and standard error, and, where it runs in a folder of its own, how many files
// it leaves there.
struct Dialogue {
    std::string name;
    Streams streams;
    std::string typed;
    std::vector<Step> steps;
    std::string status;
    std::string out;
    std::string err{};
    std::optional<std::string> or_out{};
    std::optional<std::size_t> left{};
};

inline std::ostream &operator<<(std::ostream &os, const Dialogue &d)
{
    return os << d.name;
}

class Dialogues : public testing::TestWithParam<Dialogue> {};

// What a dialogue does to its run that a platform may not allow (expected.h's Acts): a stop by
// SIGTSTP, an end by a signal that dumps core, and the signals that it sends.
inline Acts acts_of(const Dialogue &d)
{
    Acts acts;
    for (const Step &step : d.steps) {
        acts.stops = acts.stops || (step.act == Step::Act::stopped && step.n == SIGTSTP);
        if (step.act == Step::Act::signal) {
            acts.sent.push_back(step.n);
        }
    }
    acts.dumps_core = d.status == killed(SIGQUIT);
    return acts;
}
