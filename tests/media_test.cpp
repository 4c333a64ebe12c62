// The cases of the media program's tests of what it reads and writes: tables of inputs, each row
// with all that is expected of it, byte for byte and exact on each platform the suite knows, run
// from a pipe and at a terminal, under locales, arguments and names that change nothing, and
// inputs generated from a model. How the program is started and read is in harness.h, what each
// platform does differently in expected.h, and the states of the streams in streams_test.cpp.
#include "dialogue.h"
#include "expected.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <elf.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace std::string_literals;
using testing::PrintToString;
using rows::operator<<;

// The suite knows the platform that the program is built for, so no row fails for want of
// an expectation.
TEST(Platform, IsKnown)
{
    EXPECT_NE(platform_here, nullptr) << platform << " has no row in the table of platforms";
    EXPECT_NE(system_here, nullptr) << system_and_libc << " has no row in the table of systems";
}

// This machine gives every device that the states of the streams need, and lets strace, where it
// is installed, trace. Where it lacks one, as a sandbox may, the rows that need it are not made,
// and this test alone fails, naming it.
TEST(Machine, GivesTheDevices)
{
    EXPECT_TRUE(devices().terminal) << "no terminal can be opened (/dev/ptmx and /dev/pts)";
    EXPECT_TRUE(devices().full) << "/dev/full cannot be opened";
    if (std::string_view(MEDIA_STRACE) != "") {
        EXPECT_TRUE(devices().trace) << MEDIA_STRACE << " cannot trace a program here";
    }
}

// The program under test is built for its platform's processor.
TEST(Platform, IsTheProgramsOwn)
{
    if (platform_here == nullptr) {
        GTEST_FAIL() << "no expectation for the processor on " << platform;
    }
    std::ifstream file(program(), std::ios::binary);
    std::string head(4096, '\0');
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    ASSERT_GE(file.gcount(), 64) << program() << " is too short for a program";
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
        ASSERT_EQ(head.substr(pe, 4), "PE\0\0"s) << program() << " is not a PE program";
        machine = half(pe + 4, false);
    }
    EXPECT_EQ(machine, platform_here->machine) << program() << " is not built for " << platform;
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

// Types each of `inputs` (a description and the text) at a run with `streams`, which must end with
// status 0, nothing on standard error, and the prompts and mean of `c` on standard output.
void expect_clean(const Case &c, const Streams &streams,
                  std::initializer_list<std::pair<const char *, std::string>> inputs)
{
    std::optional<std::string> want = exact(output(c.prompts, c.mean));
    if (!want) {
        GTEST_FAIL() << "no expectation for the not-a-number on " << platform;
    }
    bool echoes = at_terminal(streams) && (terminal_modes(streams).c_lflag & ECHO) != 0;
    for (const auto &[how, input] : inputs) {
        SCOPED_TRACE(how);
        Media media(input, streams);
        EXPECT_EQ(media.finish(), exited(0));
        EXPECT_EQ(media.err, "");
        EXPECT_EQ(media.out, (echoes ? shown(input) : "") + *want);
    }
}

// Each input is typed on one line with spaces and no final line break, then with a line break
// after every number; the output must be the same both ways.
class Run : public testing::TestWithParam<Case> {};

void expect_both_ways(const Case &c, const Streams &streams)
{
    std::string lines = c.input;
    for (char &ch : lines) {
        if (ch == ' ') {
            ch = '\n';
        }
    }
    expect_clean(c, streams, {{"all on one line", c.input}, {"a line a number", lines + "\n"}});
}

TEST_P(Run, WritesPromptsAndMean)
{
    expect_both_ways(GetParam(), {});
}

// At a terminal, which hands over a line at a time, the program writes the same bytes as to a
// pipe. The input ends as a person ends it there, with Ctrl-D. Its rows are those of each table
// of runs that a person can type, where the program runs at a terminal.
const Streams terminal = {.input = Input::terminal, .output = Sink::terminal};

class AtATerminal : public testing::TestWithParam<Case> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(AtATerminal);

TEST_P(AtATerminal, WritesTheSameAsToAPipe)
{
    expect_both_ways(GetParam(), terminal);
}

// At a terminal that echoes, as a person's does, it shows first what was typed, all of it before
// the program starts, as the terminal echoes it (each line feed as a carriage return and a line
// feed, and nothing for Ctrl-D), and then what the program writes, the same as to a pipe.
TEST_P(AtATerminal, ShowsWhatIsTypedThenWritesTheSame)
{
    expect_both_ways(GetParam(),
                     {.input = Input::terminal, .output = Sink::terminal, .stty = {"echo"}});
}

template <std::size_t N> std::vector<Case> typed_at_a_terminal(const Case (&rows)[N])
{
    return rows_where(rows, [](const Case &c) { return typeable(c.input) && runs_here(terminal); });
}

// A table of runs, from a pipe and at a terminal.
#define RUNS(name, rows)                                                                           \
    INSTANTIATE_TEST_SUITE_P(name, Run, testing::ValuesIn(rows));                                  \
    INSTANTIATE_TEST_SUITE_P(name, AtATerminal, testing::ValuesIn(typed_at_a_terminal(rows)))

const Case examples[] = {
    {"3 4 -2 5", 3, "4.5"},
    {"3 1 2 3", 3, "2"},
    {"3 0 0 6", 3, "6"},
    {"3 1 1 2", 3, "1.33333"},
    {"3 10 20 31", 3, "20.3333"},
    {"2 100001 100000", 2, "100000"}, // an exact tie goes to the even digit
    {"1 +007", 1, "7"},
    {std::to_string(most) + " " + up_to_most, most, mean_up_to_most},
    {"2 5 abc", 2, "5"},
};
RUNS(Examples, examples);

// Large means switch to scientific notation, and the mean is rounded once to single precision.
const Case scientific[] = {
    {"1 1000000", 1, "1e+06"},
    {"1 1500000", 1, "1.5e+06"},
    {"1 1234565", 1, "1.23456e+06"}, // an exact tie goes to the even digit
    {"1 2147483647", 1, "2.14748e+09"},
    {"1 200000501", 1, "2e+08"},                           // not 2.00001e+08
    {"3 639054490 639054490 639054491", 3, "6.39054e+08"}, // not 6.39055e+08
};
RUNS(Scientific, scientific);

// Where rounding to six digits carries into the next power of ten, the notation is chosen by the
// rounded mean: at the switch to scientific notation, and inside it. No mean of ten whole numbers
// or fewer lies within half a unit of the sixth digit below any smaller power of ten, so none
// carries below the switch.
const Case carries[] = {
    {"2 999998 1000000", 2, "999999"},
    {"2 999999 1000000", 2, "1e+06"}, // 999999.5, a tie, to the even digit: not 1000000
    {"10 999999 999999 999999 999999 999999 999999 999999 999999 999999 1000005",
     10,
     "1e+06"},                         // 999999.6
    {"1 9999985", 1, "9.99998e+06"},   // a tie, to the even digit
    {"1 9999995", 1, "1e+07"},         // a tie, to the even digit: not 10e+06
    {"1 99999950", 1, "1e+08"},        // 99999952 in single precision
    {"1 999999500", 1, "9.99999e+08"}, // 999999488 in single precision: not 1e+09
    {"1 999999600", 1, "1e+09"},       // 999999616 in single precision
};
RUNS(Carries, carries);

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
RUNS(NoPositiveValue, no_positive_value);

// A count above the most reads the most values and leaves the rest unread.
const Case count_above_the_most[] = {
    {beyond_most, most, mean_up_to_most},
    {"1000000 " + up_to_most + " 1000", most, mean_up_to_most},
    // beyond the 32-bit range: the read fails, so 4 is never read
    {"99999999999 4", most, not_a_number},
};
RUNS(CountAboveTheMost, count_above_the_most);

// The sum of up to the most values of any size is exact.
const Case large_totals[] = {
    {"2 2000000000 2000000000", 2, "2e+09"},
    {"3 2147483647 2147483647 2", 3, "1.43166e+09"},
    {[] {
         std::string input = std::to_string(most);
         for (int i = 0; i < most; i++) {
             input += " 2147483647";
         }
         return input;
     }(),
     most,
     "2.14748e+09"},
};
RUNS(LargeTotals, large_totals);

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
RUNS(ShortOrBadInput, short_or_bad_input);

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
    {"0" + std::to_string(most) + " " + up_to_most, most, mean_up_to_most}, // no octal count
    {"2 5\0 7"s, 2, "5"},  // a NUL byte is a character like another: not the end of a string
    {"2 5\xa0 7", 2, "5"}, // a no-break space (Latin-1's) is not whitespace, whatever the locale
    {"2 2147483648 5", 2, "2.14748e+09"}, // the bound, and the read fails: not wrapped to -2^31
    {"2 -2147483649 5", 2, not_a_number}, // the bound, not counted: not wrapped to 2^31 - 1
    {"2 -2147483648 5", 2, "5"},          // the smallest value reads, and is not counted
    {"1 40000", 1, "40000"},              // 32 bits: not a 16-bit 32767
    {"70000 " + up_to_most, most, mean_up_to_most}, // a 32-bit count: not a 16-bit one that fails
    {"2.5 4 6", 2, not_a_number}, // a whole count: 2, then .5 fails; not 2.5, three reads
};
RUNS(WhereANumberEnds, where_a_number_ends);

// Beyond 64 bits a number is out of range, whatever it comes to modulo 2^64: inside the 32-bit
// range or outside it, with either sign. Each row says what a reader that wraps at 64 bits and
// checks the range only at the end would read instead.
const Case beyond_64_bits[] = {
    {"2 18446744073709551621 7", 2, "2.14748e+09"},   // 2^64 + 5: not 5, then 7
    {"2 18446744073709551611 7", 2, "2.14748e+09"},   // 2^64 - 5: not -5, then 7
    {"2 -18446744073709551611 7", 2, not_a_number},   // -(2^64 - 5): not 5
    {"2 -18446744073709551621 7", 2, not_a_number},   // -(2^64 + 5): not -5, then 7
    {"2 18446744075857035264 7", 2, "2.14748e+09"},   // 2^64 + 2^31: 2^31, out of range too
    {"2 -18446744075857035265 7", 2, not_a_number},   // -(2^64 + 2^31 + 1): -2^31 - 1 likewise
    {"18446744073709551619 1 2", most, not_a_number}, // a count of 2^64 + 3: not 3
};
RUNS(Beyond64Bits, beyond_64_bits);

// However many digits a number takes, leading zeros do not count towards its range, across the
// C library's buffers.
const std::string zeros(100000, '0');
const Case long_small_numbers[] = {
    {"1 " + zeros + "5", 1, "5"},
    {"2 -" + zeros + "1 +" + zeros + "4", 2, "4"},
    {zeros + "3 1 2 3", 3, "2"},
};
RUNS(LongSmallNumbers, long_small_numbers);

// Any whitespace separates the numbers.
const Case whitespace[] = {
    {"2\t4\t\t6", 2, "5"},
    {"2\r\n4\r\n6\r\n", 2, "5"},
    {"\n\n  +2\v4\f6", 2, "5"},
};
RUNS(Whitespace, whitespace);

// Once it has read all it asks for, the program ends without waiting for the input to end, as
// it must at a console, where the input ends only when the user says so.
class InputLeftOpen : public testing::TestWithParam<Case> {};

TEST_P(InputLeftOpen, EndsOnceAllIsRead)
{
    expect_clean(GetParam(), {.input = Input::held_open}, {{"as typed", GetParam().input}});
}

// At a terminal, which hands over no part of a line before its end, for the rows that end one.
const Streams terminal_held_open = {.input = Input::terminal_held_open, .output = Sink::terminal};

class InputLeftOpenAtATerminal : public testing::TestWithParam<Case> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(InputLeftOpenAtATerminal);

TEST_P(InputLeftOpenAtATerminal, EndsOnceAllIsRead)
{
    expect_clean(GetParam(), terminal_held_open, {{"as typed", GetParam().input}});
}

const Case left_open[] = {
    {"1 5\n", 1, "5"},
    {"3 4 -2 5\n", 3, "4.5"},
    {"0\n", 0, not_a_number},
    {"2 5 abc\n", 2, "5"},                       // the read that fails ends the reading
    {beyond_most + "\n", most, mean_up_to_most}, // and so does the last number it reads
    {"1 5\n\n", 1, "5"},                         // more than the program reads
    // A line typed in part: the program does not wait for the rest of the line, which never
    // comes, after a read that fails or after the last number.
    {"2 5 abc", 2, "5"},
    {"3 1 2.", 3, "1.5"},
    {"1 5 ", 1, "5"},
};
INSTANTIATE_TEST_SUITE_P(LeftOpen, InputLeftOpen, testing::ValuesIn(left_open));
INSTANTIATE_TEST_SUITE_P(LeftOpen, InputLeftOpenAtATerminal,
                         testing::ValuesIn(rows_where(left_open, [](const Case &c) {
                             return c.input.ends_with('\n') && runs_here(terminal_held_open);
                         })));

// The program takes nothing from its environment or its command line: under a locale whose
// decimal point is a comma and whose thousands are grouped by a full stop, whatever it is given
// after its name (an option, a number, an empty string, or a file of numbers among them), and
// started through a link of another name or with another name as its first argument, it reads,
// writes and fails exactly as a bare run does, its failure line included.
struct Variant {
    const char *name;
    Streams streams;
};

class Ignored : public testing::TestWithParam<Variant> {};

TEST_P(Ignored, ChangesNothing)
{
    const Streams &given = GetParam().streams;
    // The locale must exist where the program runs, or a program that took it could only fail to.
    if (given.locale != Streams{}.locale) {
        std::string made = MEDIA_LOCPATH "/"s + given.locale + "/LC_NUMERIC";
        ASSERT_EQ(access(made.c_str(), R_OK), 0) << made << ": " << std::strerror(errno);
    }
    struct Row {
        const char *input;
        Input from;
    };
    for (auto [input, from] : {Row{"3 1 1 2", Input::typed},
                               Row{"1 1500000", Input::typed},
                               Row{"2 1.000 5", Input::typed},
                               Row{"3 4 -2 5", Input::typed},
                               Row{"abc", Input::typed},
                               Row{"", Input::directory}}) {
        SCOPED_TRACE(input);
        Streams streams = given;
        streams.input = from;
        Media bare(input, {.input = from});
        Media run(input, streams);
        std::string status = bare.finish();
        EXPECT_EQ(run.finish(), status);
        EXPECT_EQ(run.out, bare.out);
        EXPECT_EQ(run.err, bare.err);
    }
}

const Variant variants[] = {
    {"RomanianLocale", {.locale = "ro_RO.UTF-8"}},
    {"GermanLocale", {.locale = "de_DE.UTF-8"}},
    {"Help", {.arguments = {"--help"}}},
    {"ShortHelp", {.arguments = {"-h"}}},
    {"Number", {.arguments = {"5"}}},
    {"EmptyArgument", {.arguments = {""}}},
    {"SeveralArguments", {.arguments = {"--", "3 1 2", "-"}}},
    {"ArgumentNamingAFileOfNumbers", {.arguments = {MEDIA_NUMBERS}}},
    {"ThroughALink", {.through_link = true}},
    {"AnotherName", {.name = "mean"}},
    {"AnotherNameWithAPath", {.name = "/usr/local/bin/average"}},
};
INSTANTIATE_TEST_SUITE_P(LocaleArgumentsAndName, Ignored,
                         testing::ValuesIn(where_it_runs(variants)), rows::by_name());

// The prompt reaches the console before the program waits for the value it asks for, and the
// mean arrives while the input is still open, as a person at a console would see them: from a
// pipe and at a terminal.
std::vector<Dialogue> consoles()
{
    auto typed = [](const char *name, const Streams &streams) {
        return Dialogue{name,
                        streams,
                        "",
                        {type("3\n"),
                         prompts(1),
                         type("4\n"),
                         prompts(2),
                         type("-2\n"),
                         prompts(3),
                         type("5\n"),
                         shows(output(3, "4.5"))},
                        exited(0),
                        output(3, "4.5")};
    };
    return where_it_runs(std::vector<Dialogue>{
        typed("Pipe", {}),
        typed("Terminal", {.input = Input::terminal, .output = Sink::terminal})});
}
INSTANTIATE_TEST_SUITE_P(Prompt, Dialogues, testing::ValuesIn(consoles()), rows::by_name());

// A person at a terminal mends a line before Enter hands it over: Backspace (DEL) erases a
// character, Ctrl-W a word and Ctrl-U the whole line. Each row's first line, the count, is typed
// before the program starts, and the rest once it asks for the first number; it reads the lines
// as they were mended, and leaves the terminal's modes as it found them.
std::vector<Dialogue> edited()
{
    // The terminal's editing characters, as a new terminal has them.
    const std::string backspace = "\x7f";
    const std::string ctrl_u = "\x15";
    const std::string ctrl_w = "\x17";
    auto mended = [](const char *name,
                     const char *count,
                     const std::string &typed,
                     int prompts,
                     const char *mean) {
        return Dialogue{
            name, terminal, count, {::prompts(1), type(typed)}, exited(0), output(prompts, mean)};
    };
    return where_it_runs(std::vector<Dialogue>{
        mended("Backspace", "2\n", "15" + backspace + "0 4\n", 2, "7"),              // 10 4
        mended("BackspaceASpace", "2\n", "4 " + backspace + "6 8\n", 2, "27"),       // 46 8
        mended("CtrlW", "2\n", "4 99" + ctrl_w + "6\n", 2, "5"),                     // 4 6
        mended("CtrlU", "3\n", "9 9 9" + ctrl_u + "4 6 8\n", 3, "6"),                // 4 6 8
        mended("BackspaceOnTheNextLine", "2\n", "4\n7" + backspace + "6\n", 2, "5"), // 4, 6
    });
}
INSTANTIATE_TEST_SUITE_P(Edited, Dialogues, testing::ValuesIn(edited()), rows::by_name());

// Generated inputs, their output worked out here from the reading rule and the mean as the
// manual states them: each read skips whitespace and takes an optional sign and the decimal
// digits after it; where no digit follows, or the input has ended, it fails, leaving 0; a number
// beyond 32 bits leaves the nearest bound and fails; once a read has failed, every later read
// leaves 0. At most `most` numbers are read, the positive ones summed exactly, and the mean is
// the sum divided by their count in double precision, rounded once to single precision and
// written as %g writes it. The inputs lean towards large numbers, where the rounding of another
// order or type of the sum or the quotient shows, though only now and then. The seed is
// GoogleTest's --gtest_random_seed, new each run unless it is given, and is shown with any failure.
struct Model {
    std::string_view text;
    std::size_t at = 0;
    bool failed = false;

    long long read()
    {
        while (!failed && at < text.size() &&
               std::string_view(" \t\n\v\f\r").find(text[at]) != std::string_view::npos) {
            at++;
        }
        if (failed || at == text.size()) {
            failed = true;
            return 0;
        }
        bool minus = text[at] == '-';
        if (text[at] == '-' || text[at] == '+') {
            at++;
        }
        long long value = 0;
        std::size_t digits = 0;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; at++, digits++) {
            value = std::min(value * 10 + (text[at] - '0'), 1LL << 32);
        }
        value = minus ? -value : value;
        if (digits == 0 || value > INT32_MAX || value < INT32_MIN) {
            failed = true;
            return digits == 0 ? 0 : std::clamp<long long>(value, INT32_MIN, INT32_MAX);
        }
        return value;
    }

    // What the program writes for the whole of `text`.
    std::string written()
    {
        long long n = std::min<long long>(read(), most);
        long long sum = 0;
        int k = 0;
        for (long long i = 0; i < n; i++) {
            long long value = read();
            if (value > 0) {
                sum += value;
                k++;
            }
        }
        if (k == 0) {
            return output(static_cast<int>(std::max(n, 0LL)), not_a_number);
        }
        std::array<char, 32> mean{};
        auto quotient = static_cast<float>(static_cast<double>(sum) / k);
        int length = std::snprintf(mean.data(), mean.size(), "%g", static_cast<double>(quotient));
        return output(static_cast<int>(n),
                      std::string(mean.data(), static_cast<std::size_t>(length)));
    }
};

TEST(Generated, AgreeWithTheReadingRuleAndTheMean)
{
    int seed = GTEST_FLAG_GET(random_seed);
    if (seed == 0) {
        seed = static_cast<int>(std::random_device{}() % 99999) + 1;
    }
    SCOPED_TRACE("seed " + std::to_string(seed) +
                 ": run again with --gtest_random_seed=" + std::to_string(seed));
    std::mt19937 random(static_cast<unsigned>(seed));
    auto pick = [&random](int below) {
        return static_cast<int>(std::uniform_int_distribution<>(0, below - 1)(random));
    };
    const char *const separators[] = {" ", " ", " ", "\n", "\t", "  "};
    const char *const words[] = {"x",
                                 "-",
                                 "+",
                                 "1.5",
                                 "-0",
                                 "+12",
                                 "007",
                                 "4294967296",
                                 "-2147483649",
                                 "2147483647",
                                 "-2147483648",
                                 "99999999999"};
    auto number = [&] {
        switch (pick(6)) {
        case 0:
            return std::to_string(pick(21) - 10);
        case 1:
            return std::to_string(pick(2000000));
        case 2:
            return std::to_string(2147483647 - pick(1000000));
        case 3:
            return std::to_string(16777216 + pick(2000000) - 1000000);
        case 4:
            return std::string(words[pick(std::size(words))]);
        default:
            return std::to_string(pick(2147483647));
        }
    };
    // The programs of a batch run side by side: more batches where the program starts directly,
    // and so fast, than under an emulator or a launcher.
    for (int batch = 0, batches = direct ? 64 : 8; batch < batches; batch++) {
        std::vector<std::pair<std::string, std::unique_ptr<Media>>> runs;
        for (int i = 0; i < 16; i++) {
            std::string input = std::to_string(pick(most + 5) - 2);
            for (int count = pick(most + 4); count > 0; count--) {
                input += separators[pick(std::size(separators))] + number();
            }
            runs.emplace_back(input, std::make_unique<Media>(input));
        }
        for (auto &[input, media] : runs) {
            std::optional<std::string> want = exact(Model{input}.written());
            if (!want) {
                GTEST_FAIL() << "no expectation for the not-a-number on " << platform;
            }
            EXPECT_EQ(media->finish(), exited(0)) << "for " << PrintToString(input);
            EXPECT_EQ(media->out, *want) << "for " << PrintToString(input);
            EXPECT_EQ(media->err, "") << "for " << PrintToString(input);
        }
    }
}

// Every byte value in each place where the reading rule decides what it does: where a number
// belongs, right after a number's digits, and before the count. What the program writes for each
// is what the model of the rule says; a place's test reports every byte that disagrees.
struct Place {
    const char *name;
    std::string before; // what comes before the byte
    std::string after;  // and after it
};

class EveryByte : public testing::TestWithParam<Place> {};

TEST_P(EveryByte, ReadsAsTheRuleSays)
{
    const Place &p = GetParam();
    std::string disagreeing;
    for (int first = 0; first < 256; first += 16) {
        std::vector<std::pair<std::string, std::unique_ptr<Media>>> runs;
        for (int byte = first; byte < first + 16; byte++) {
            std::string input = p.before + static_cast<char>(byte) + p.after;
            runs.emplace_back(input, std::make_unique<Media>(input));
        }
        for (auto &[input, media] : runs) {
            std::string want = exact(Model{input}.written()).value_or("");
            std::string status = media->finish();
            if (status != exited(0) || media->out != want || !media->err.empty()) {
                disagreeing += PrintToString(input) + " wrote " + PrintToString(media->out) +
                               " and " + PrintToString(media->err) + ", " + status + ", not " +
                               PrintToString(want) + "\n";
            }
        }
    }
    EXPECT_EQ(disagreeing, "");
}

const Place places[] = {
    {"WhereANumberBelongs", "2 ", "7 3"},
    {"RightAfterADigit", "2 5", "7 3"},
    {"BeforeTheCount", "", "2 7 3"},
};
INSTANTIATE_TEST_SUITE_P(Read, EveryByte, testing::ValuesIn(places), rows::by_name());

} // namespace
