// What the media program is expected to do on each platform that its tests know, said once: the
// facts of each system and processor, the texts that follow from them, and which states of the
// streams the program runs in there, and what the tables of cases share. The cases in
// media_test.cpp and streams_test.cpp are written with these.
//
// The build tells the suite the platform that the program is built for: MEDIA_SYSTEM and
// MEDIA_PROCESSOR as CMake names them, MEDIA_LIBC, its C library (glibc, GNU's; msvcrt, Windows'
// as MinGW-w64 links it; musl), and MEDIA_LIBCXX, 1 for a program on LLVM's libc++; and
// MEDIA_LAUNCHED, 1 where the tests start it under a launcher such as valgrind, MEDIA_DIRECT, 1
// where they start it with neither a launcher nor an emulator, and MEDIA_WINE, the major version
// of the Wine that runs a Windows program (0 for any other).
#pragma once

#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <elf.h>

// The platform the program under test is built for: its system and C library, and its processor.
inline const std::string system_and_libc = MEDIA_SYSTEM "/" MEDIA_LIBC;
inline const std::string platform = system_and_libc + "/" + MEDIA_PROCESSOR;
inline constexpr bool windows = std::string_view(MEDIA_SYSTEM) == "Windows";
inline constexpr bool libcxx = MEDIA_LIBCXX;
inline constexpr bool launched = MEDIA_LAUNCHED; // under a launcher such as valgrind
// Whether the program is started directly, with no emulator or launcher before it.
inline constexpr bool direct = MEDIA_DIRECT;
inline constexpr int wine = MEDIA_WINE;
// Whether it is built with AddressSanitizer, as the tests are built with the program's flags:
// its shadow memory takes far more address space than any limit that a person sets.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEDIA_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(MEDIA_SANITIZED)
inline constexpr bool sanitized = true;
#else
inline constexpr bool sanitized = false;
#endif

// What the systems that the suite knows do differently, each in one place, with the C library
// that words the reasons and reads ahead. Windows is tested under Wine 8 and later, and its facts
// are what Wine shows. Another C library, such as musl on Linux, is a row of its own.
struct System {
    std::string_view name;        // as CMake names it, and its C library
    std::string_view line_end;    // of a line on standard error, which is in text mode on Windows
    bool sigpipe;                 // whether a write with no reader raises SIGPIPE
    std::string_view no_reader;   // the reason such a write gives when it fails instead
    std::string_view unconnected; // the reason a write to a socket never connected gives
    std::string_view directory;   // the reason a read of a directory gives
    std::string_view closed;      // the reason a read of a closed standard input gives
    std::string_view too_large;   // the reason a write beyond the limit of a file's size gives
    bool keeps_read_ahead;        // whether the C library keeps what it read ahead in a file
    // Whether SIGINT ends it by exiting (as `interrupted` says), not by the signal. The end comes
    // from a thread of its own, while the read that the program waits on fails, so that the program
    // may write one more prompt before it ends.
    bool interrupt_exits;
};

inline const System systems[] = {
    {.name = "Linux/glibc",
     .line_end = "\n",
     .sigpipe = true,
     .no_reader = "Broken pipe",
     .unconnected = "Transport endpoint is not connected",
     .directory = "Is a directory",
     .closed = "Bad file descriptor",
     .too_large = "File too large",
     .keeps_read_ahead = false,
     .interrupt_exits = false},
    // Wine hands a program whose standard input is closed a directory of its own.
    {.name = "Windows/msvcrt",
     .line_end = "\r\n",
     .sigpipe = false,
     .no_reader = "Invalid argument",
     .unconnected = "Invalid argument",
     .directory = "Invalid argument",
     .closed = "Invalid argument",
     .too_large = "Invalid argument",
     .keeps_read_ahead = true,
     .interrupt_exits = true},
};

// What differs between the platforms that the suite knows: the processor that the header of a
// program for it names (an ELF file's e_machine, a PE file's Machine), and how the mean 0/0 is
// written. That is a not-a-number, and whether it is written with its sign is the choice of the
// C library and the processor: GNU's C library, under either C++ library, writes the sign of the
// processor's default not-a-number, negative on x86 (32 and 64 bits) and positive on the others;
// Windows' C library writes nan for either sign.
struct Platform {
    std::string_view name; // its system, C library and processor
    unsigned machine;
    std::string_view nan;
};

inline const Platform platforms[] = {
    {"Linux/glibc/x86_64", EM_X86_64, "-nan"},
    {"Linux/glibc/i686", EM_386, "-nan"},
    {"Linux/glibc/aarch64", EM_AARCH64, "nan"},
    {"Linux/glibc/armv7l", EM_ARM, "nan"},
    {"Linux/glibc/armv5tel", EM_ARM, "nan"},
    {"Linux/glibc/mips64", EM_MIPS, "nan"},
    {"Linux/glibc/mips", EM_MIPS, "nan"},
    {"Linux/glibc/ppc64le", EM_PPC64, "nan"},
    {"Linux/glibc/riscv64", EM_RISCV, "nan"},
    {"Linux/glibc/s390x", EM_S390, "nan"},
    {"Windows/msvcrt/x86_64", 0x8664, "nan"}, // IMAGE_FILE_MACHINE_AMD64
};

// The rows of the two tables for the program's platform; null where the suite does not know it,
// which fails Platform.IsKnown, and then the rows that need them fail too, naming it.
template <class Row, std::size_t N> const Row *find_row(const Row (&rows)[N], std::string_view name)
{
    for (const Row &row : rows) {
        if (row.name == name) {
            return &row;
        }
    }
    return nullptr;
}
inline const System *const system_here = find_row(systems, system_and_libc);
inline const Platform *const platform_here = find_row(platforms, platform);
inline const System &here = system_here != nullptr ? *system_here : System{};

// The line the program writes on standard error when it cannot do what `doing` says ("write
// output" or "read input"), with the reason as the C library words it.
inline std::string cannot(std::string_view doing, std::string_view reason)
{
    return std::string("media: cannot ")
        .append(doing)
        .append(": ")
        .append(reason)
        .append(here.line_end);
}

// How a run ends when the reader of its output has gone, with SIGPIPE at its default action, and
// what it writes on standard error then: SIGPIPE ends it where there is one, and elsewhere the
// write fails.
inline const std::string reader_gone = here.sigpipe ? killed(SIGPIPE) : exited(1);
inline const std::string reader_gone_err =
    here.sigpipe ? "" : cannot("write output", here.no_reader);

// Whether strace, which the build found (MEDIA_STRACE), can follow the program's system calls: a
// Linux program that starts directly, with no emulator or launcher, and not built with
// AddressSanitizer, whose runtime does far more than the C library's, where this machine lets
// strace trace.
inline bool traceable()
{
    return std::string_view(MEDIA_SYSTEM) == "Linux" && direct && !sanitized && devices().trace;
}

// The reason that a read of a non-blocking input with nothing ready gives just after a number too
// long even for 64 bits: LLVM's libc++ keeps the error of the number's overflow, GNU's library
// gives the read's.
inline const std::string_view beyond_64_bits_then_none_ready =
    libcxx ? "Numerical result out of range" : "Resource temporarily unavailable";

// How a run ends where SIGINT ends it by exiting: with the exit code that Windows gives a console
// program that Ctrl-C ends, STATUS_CONTROL_C_EXIT (0xC000013A), whose low byte a parent on Linux
// sees, as Wine 10 gives it; Wine 8 exits with 0.
inline const std::string interrupted = exited(wine >= 10 ? 0x3A : 0);

// Expectations write the not-a-number as `not_a_number`, which exact() replaces with the text of
// the program's platform.
inline const std::string not_a_number = "<nan>";

// `want` as the program's platform writes it, or nothing when it holds a not-a-number and the
// suite has no text for that platform.
inline std::optional<std::string> exact(std::string want)
{
    std::size_t at = want.find(not_a_number);
    if (at == std::string::npos) {
        return want;
    }
    if (platform_here == nullptr) {
        return std::nullopt;
    }
    return want.replace(at, not_a_number.size(), platform_here->nan);
}

// The prompts that a run writes before it reads `prompts` numbers.
inline std::string prompts_of(int prompts)
{
    std::string text;
    for (int i = 0; i < prompts; i++) {
        text += "nr=";
    }
    return text;
}

// What the program writes on standard output for a run that writes `prompts` prompts and then
// the mean `mean`.
inline std::string output(int prompts, const std::string &mean)
{
    return prompts_of(prompts) + "Media aritmetica=" + mean;
}

// Waits until `media` has written `prompts` prompts, or says what it wrote instead.
inline testing::AssertionResult prompted(Media &media, int prompts)
{
    if (media.await(prompts_of(prompts).size())) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "still waiting for prompt " << prompts << " after "
                                       << testing::PrintToString(media.out);
}

// The most numbers a run reads, and the numbers from 1 to that, "1 2 ... 10".
inline constexpr int most = 10;
inline const std::string up_to_most = [] {
    std::string text = "1";
    for (int i = 2; i <= most; i++) {
        text += ' ';
        text += std::to_string(i);
    }
    return text;
}();
// The mean of those, 5.5, as the program writes it.
inline const std::string mean_up_to_most = [] {
    std::array<char, 32> text{};
    int length = std::snprintf(text.data(), text.size(), "%g", (most + 1) / 2.0);
    return std::string(text.data(), static_cast<std::size_t>(length));
}();
// A count above the most, then those numbers, and one number more than a run reads after them.
inline const std::string beyond_most = std::to_string(most + 1) + " " + up_to_most + " 1000";

// What a row does to a run besides giving it its streams, where a platform may not allow it: it has
// the run stopped (by SIGTSTP, or by its terminal for reading or writing), or ended by a signal
// that dumps core (SIGQUIT), the signals it sends the run with kill(2), and whether strace follows
// the run.
struct Acts {
    bool stops = false;
    bool dumps_core = false;
    std::vector<int> sent{};
    bool traced = false;
};

// Whether the program runs with `streams`, and as `acts` says, on its platform. Where it does
// not, a row is not made, rather than made and skipped: the suite skips nothing.
inline bool runs_here(const Streams &streams, Acts acts = {})
{
    // valgrind does not stop on the terminal's signals (SIGTSTP, SIGTTIN, SIGTTOU), and stops the
    // program itself on SIGTSTP, so that its read fails with EINTR when it goes on; an emulator
    // or a launcher tells of a signal that dumps core on standard error itself.
    if ((acts.stops && launched) || (acts.dumps_core && !direct)) {
        return false;
    }
    // An emulator, a launcher and AddressSanitizer each act on some signals themselves: a run sent
    // a signal that the manual does not name (of those that end a run or control a job), or sent
    // any once its parent has left signals ignored or blocked, is made where the program starts
    // directly. So is one that is given another name, which an emulator or a launcher would give
    // its own path instead.
    auto named = [](int sig) {
        return sig == SIGINT || sig == SIGHUP || sig == SIGTERM || sig == SIGQUIT ||
               sig == SIGTSTP || sig == SIGSTOP || sig == SIGCONT || sig == SIGWINCH;
    };
    bool inherited = !streams.ignored.empty() || !streams.blocked.empty();
    bool beyond = !std::all_of(acts.sent.begin(), acts.sent.end(), named) ||
                  (inherited && !acts.sent.empty());
    if ((beyond && (!direct || sanitized)) || (!streams.name.empty() && !direct)) {
        return false;
    }
    // strace follows a run only where it can (traceable()), and a limit, a name or a link of the
    // run's own would be strace's instead.
    if (acts.traced &&
        (!traceable() || !streams.limits.empty() || !streams.limits_once_it_waits.empty() ||
         !streams.name.empty() || streams.through_link)) {
        return false;
    }
    // A machine that lacks a device that the state needs (a sandbox's /dev) cannot give it, and
    // Machine.GivesTheDevices says so, once.
    if (!devices_for(streams)) {
        return false;
    }
    // valgrind does not start without standard error, and writes files of its own, which a
    // limit on a file's size cuts short.
    auto sizes = [](const Limit &l) { return l.resource == RLIMIT_FSIZE; };
    bool sized = std::any_of(streams.limits.begin(), streams.limits.end(), sizes);
    if (launched && (streams.error == Sink::closed || sized)) {
        return false;
    }
    // Limits on descriptors and address space are for the program alone, with no emulator or
    // launcher to share them, and no sanitizer's shadow memory.
    bool limited = !streams.limits_once_it_waits.empty() ||
                   !std::all_of(streams.limits.begin(), streams.limits.end(), sizes);
    if (limited && (!direct || sanitized)) {
        return false;
    }
    // Wine runs no program at a bare pseudo-terminal (at a terminal emulator, which answers its
    // console, it runs as from a pipe); it waits for data on a non-blocking pipe rather than fail
    // the read; and where the output is closed as well as the input, it puts a socket of its own
    // there, the program writes into it, and what follows differs from run to run.
    return !windows || !(at_terminal(streams) ||
                         (streams.input == Input::nonblocking && streams.output == Sink::pipe) ||
                         (streams.input == Input::closed && streams.output == Sink::closed));
}

// What a row does to its run (Acts): nothing beyond giving it its streams, unless an acts_of() of
// its type's own, beside it, says what.
template <class Row> Acts acts_of(const Row & /*row*/)
{
    return {};
}

// The rows of `rows` that `keep` keeps; and the rows that run here, with their streams and acts.
template <class Row, std::size_t N, class Keep>
std::vector<Row> rows_where(const Row (&rows)[N], Keep keep)
{
    std::vector<Row> kept;
    std::copy_if(std::begin(rows), std::end(rows), std::back_inserter(kept), keep);
    return kept;
}
template <class Rows> auto where_it_runs(const Rows &rows)
{
    using Row = std::decay_t<decltype(*std::begin(rows))>;
    std::vector<Row> kept;
    std::copy_if(std::begin(rows), std::end(rows), std::back_inserter(kept), [](const Row &row) {
        return runs_here(row.streams, acts_of(row));
    });
    return kept;
}

// A line as a terminal shows it, which turns each line feed into a carriage return and a line
// feed.
inline std::string shown(std::string_view line)
{
    std::string text;
    for (char ch : line) {
        if (ch == '\n') {
            text += '\r';
        }
        text += ch;
    }
    return text;
}

// A row of a table whose rows have names is shown by its name, which ctest puts in the test's; a
// file of cases takes this with `using rows::operator<<;` where its rows are. GoogleTest names the
// row by it too, given `rows::by_name()` where the table is instantiated, so that a row's name is
// the same to --gtest_filter as to ctest -R.
namespace rows {
template <class Row, class = decltype(std::string_view(std::declval<const Row &>().name))>
std::ostream &operator<<(std::ostream &os, const Row &row)
{
    return os << row.name;
}
struct by_name {
    template <class Info> std::string operator()(const Info &info) const
    {
        return std::string(info.param.name);
    }
};
} // namespace rows
