// Runs the built media program as a user would: the test holds its standard input and output on
// pipes, compares what it writes byte for byte, and expects exit status 0 from every run.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

// How long the program may keep the test waiting before it counts as hung.
constexpr auto patience = 5s;

// One run of the program, with its standard input and output each on a pipe.
class Media {
  public:
    std::string out; // everything the program has written so far

    Media()
    {
        std::signal(SIGPIPE, SIG_IGN); // a program that stops reading must not kill the test
        int in[2];
        int from[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe: " << std::strerror(errno);
            return;
        }
        posix_spawn_file_actions_t acts;
        posix_spawn_file_actions_init(&acts);
        posix_spawn_file_actions_adddup2(&acts, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&acts, from[1], STDOUT_FILENO);
        char *argv[] = {const_cast<char *>(MEDIA), nullptr};
        int err = posix_spawn(&pid_, MEDIA, &acts, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&acts);
        close(in[0]);
        close(from[1]);
        to_ = in[1];
        from_ = from[0];
        fcntl(to_, F_SETFL, O_NONBLOCK);
        if (err != 0) {
            pid_ = -1;
            ADD_FAILURE() << "cannot start " MEDIA ": " << std::strerror(err);
        }
    }

    Media(const Media &) = delete;
    Media &operator=(const Media &) = delete;

    ~Media()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {to_, from_}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }

    // Types `text` at the program; false if it would not take it in time.
    bool send(std::string_view text)
    {
        input_ += text;
        return pump([this] { return input_.empty(); });
    }

    // Waits until the program has written at least `size` bytes; false if it did not in time.
    bool await(std::size_t size)
    {
        return pump([this, size] { return out.size() >= size; });
    }

    // Ends the input, collects the rest of the output and returns the exit status, or -1 if the
    // program hung, was killed by a signal or never started.
    int finish()
    {
        closing_ = true;
        if (pid_ < 0 || !pump([] { return false; })) {
            return -1;
        }
        auto deadline = Clock::now() + patience;
        int status = 0;
        pid_t got = 0;
        while ((got = waitpid(pid_, &status, WNOHANG)) == 0 || (got < 0 && errno == EINTR)) {
            if (Clock::now() > deadline) {
                return -1;
            }
            std::this_thread::sleep_for(1ms);
        }
        if (got < 0) {
            return -1;
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    int to_ = -1;          // the program's standard input
    int from_ = -1;        // the program's standard output
    std::string input_;    // typed but not yet taken by the pipe
    bool closing_ = false; // close the input once it is all sent

    // Moves input in and output out until `done` holds or the output ends; false if the program
    // took longer than `patience`.
    template <class Done> bool pump(Done done)
    {
        auto deadline = Clock::now() + patience;
        while (!done() && from_ >= 0) {
            if (closing_ && input_.empty() && to_ >= 0) {
                close(to_);
                to_ = -1;
            }
            pollfd fds[2] = {{from_, POLLIN, 0}, {input_.empty() ? -1 : to_, POLLOUT, 0}};
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left <= 0ms || poll(fds, 2, static_cast<int>(left.count())) == 0) {
                return false;
            }
            if (fds[1].revents != 0) {
                ssize_t put = write(to_, input_.data(), input_.size());
                if (put > 0) {
                    input_.erase(0, static_cast<std::size_t>(put));
                } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
                    input_.clear(); // the program has stopped reading
                }
            }
            if (fds[0].revents != 0) {
                char buf[4096];
                ssize_t got = read(from_, buf, sizeof buf);
                if (got > 0) {
                    out.append(buf, static_cast<std::size_t>(got));
                } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                    close(from_);
                    from_ = -1;
                }
            }
        }
        return true;
    }
};

std::string prompts(int count)
{
    std::string text;
    for (int i = 0; i < count; i++) {
        text += "nr=";
    }
    return text;
}

// Stands for any of the library's spellings of a not-a-number ("nan", "-nan").
const std::string any_nan = "nan";

struct Case {
    std::string input;
    int prompts;      // how many "nr=" come before the result
    std::string mean; // what follows "Media aritmetica="
};

std::ostream &operator<<(std::ostream &os, const Case &c)
{
    // Only the start of the input: one case types a million digits.
    return os << testing::PrintToString(c.input.substr(0, 40));
}

class Run : public testing::TestWithParam<Case> {};

// Each input is typed on one line with spaces and no final line break, then with a line break
// after every number; the output must be the same both ways.
TEST_P(Run, WritesPromptsAndMean)
{
    const Case &c = GetParam();
    std::string lines = c.input;
    for (char &ch : lines) {
        if (ch == ' ') {
            ch = '\n';
        }
    }
    for (bool split : {false, true}) {
        SCOPED_TRACE(split ? "a line a number" : "all on one line");
        Media media;
        media.send(split ? lines + "\n" : c.input);
        EXPECT_EQ(media.finish(), 0);
        std::string want = prompts(c.prompts) + "Media aritmetica=";
        if (c.mean == any_nan) {
            EXPECT_TRUE(media.out == want + "nan" || media.out == want + "-nan")
                << "output " << testing::PrintToString(media.out);
        } else {
            EXPECT_EQ(media.out, want + c.mean);
        }
    }
}

const Case examples[] = {
    {"3 4 -2 5", 3, "4.5"},
    {"3 1 2 3", 3, "2"},
    {"3 0 0 6", 3, "6"},
    {"3 1 1 2", 3, "1.33333"},
    {"3 10 20 31", 3, "20.3333"},
    {"2 100001 100000", 2, "100000"}, // an exact tie goes to the even digit
    {"1 +007", 1, "7"},
    {"10 1 2 3 4 5 6 7 8 9 10", 10, "5.5"},
    {"2 5 abc", 2, "5"},
};
INSTANTIATE_TEST_SUITE_P(Examples, Run, testing::ValuesIn(examples));

// Large means switch to scientific notation, and the mean is rounded once to single precision.
const Case scientific[] = {
    {"1 1000000", 1, "1e+06"},
    {"1 1234565", 1, "1.23456e+06"}, // an exact tie goes to the even digit
    {"1 2147483647", 1, "2.14748e+09"},
    {"1 200000501", 1, "2e+08"},                           // not 2.00001e+08
    {"3 639054490 639054490 639054491", 3, "6.39054e+08"}, // not 6.39055e+08
};
INSTANTIATE_TEST_SUITE_P(Scientific, Run, testing::ValuesIn(scientific));

// With no value above zero the mean is 0/0.
const Case no_positive_value[] = {
    {"", 0, any_nan},
    {"0", 0, any_nan},
    {"-3 1 2", 0, any_nan},
    {"-2147483648 5", 0, any_nan},
    {"abc", 0, any_nan},
    {"2 -1 -5", 2, any_nan},
    {"1 abc", 1, any_nan},
    {"1 - 5", 1, any_nan},
    {"1 0x10", 1, any_nan},
};
INSTANTIATE_TEST_SUITE_P(NoPositiveValue, Run, testing::ValuesIn(no_positive_value));

// A count above ten reads ten values and leaves the rest unread.
const Case count_above_ten[] = {
    {"11 1 2 3 4 5 6 7 8 9 10 1000", 10, "5.5"},
    {"1000000 1 2 3 4 5 6 7 8 9 10 1000", 10, "5.5"},
    {"99999999999 4", 10, any_nan},
};
INSTANTIATE_TEST_SUITE_P(CountAboveTen, Run, testing::ValuesIn(count_above_ten));

// The sum of up to ten values of any size is exact.
const Case large_totals[] = {
    {"2 2000000000 2000000000", 2, "2e+09"},
    {"3 2147483647 2147483647 2", 3, "1.43166e+09"},
    {"10 2147483647 2147483647 2147483647 2147483647 2147483647 2147483647 2147483647 "
     "2147483647 2147483647 2147483647",
     10,
     "2.14748e+09"},
};
INSTANTIATE_TEST_SUITE_P(LargeTotals, Run, testing::ValuesIn(large_totals));

// A read that fails, or finds the input ended, takes nothing, and so does every read after it;
// the program still writes every prompt and the mean.
const Case short_or_bad_input[] = {
    {"3 4", 3, "4"},
    {"5 1 2", 5, "1.5"},
    {"3", 3, any_nan},
    {"3 5abc 7", 3, "5"},
    {"2 1.5 4", 2, "1"},
    {"3 99999999999 5 7", 3, "2.14748e+09"},
    {"2 -99999999999 4", 2, any_nan},
    {"1 " + std::string(1000000, '9'), 1, "2.14748e+09"},
    {"\xff\x00\x01\x7f 1 2"s, 0, any_nan},
};
INSTANTIATE_TEST_SUITE_P(ShortOrBadInput, Run, testing::ValuesIn(short_or_bad_input));

// Any whitespace separates the numbers.
const Case whitespace[] = {
    {"2\t4\t\t6", 2, "5"},
    {"2\r\n4\r\n6\r\n", 2, "5"},
    {"\n\n  +2\v4\f6", 2, "5"},
};
INSTANTIATE_TEST_SUITE_P(Whitespace, Run, testing::ValuesIn(whitespace));

// The prompt reaches the console before the program waits for the value it asks for.
TEST(Prompt, ArrivesBeforeEachRead)
{
    Media media;
    std::string want;
    ASSERT_TRUE(media.send("3\n"));
    for (const char *value : {"4\n", "-2\n", "5\n"}) {
        want += "nr=";
        ASSERT_TRUE(media.await(want.size()))
            << "still waiting for a prompt after " << testing::PrintToString(media.out);
        ASSERT_EQ(media.out, want);
        ASSERT_TRUE(media.send(value));
    }
    EXPECT_EQ(media.finish(), 0);
    EXPECT_EQ(media.out, want + "Media aritmetica=4.5");
}

} // namespace
