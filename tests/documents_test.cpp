// The documents against the program: what the manual page (media.1) shows in its EXAMPLES, each
// command run by a shell with `media` on its PATH as the manual's reader would run it, and the
// lines that it quotes from the program; and the README's table of inputs. The texts are read from
// the documents themselves, so that a program whose words change fails here until they change
// too. Their not-a-number is Linux on x86's, which exact() gives each platform its own for; the
// examples are a Linux shell's, so they run where the program is a Linux one.
#include "expected.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using testing::PrintToString;
using rows::operator<<;

std::string read_file(const char *path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A line of roff as it reads: its escapes for characters as those characters, its changes of font
// left out.
std::string unescaped(std::string line)
{
    const std::pair<const char *, const char *> escapes[] = {{"\\fB", ""},
                                                             {"\\fI", ""},
                                                             {"\\fP", ""},
                                                             {"\\fR", ""},
                                                             {"\\(aq", "'"},
                                                             {"\\(lq", ""},
                                                             {"\\(rq", ""},
                                                             {"\\-", "-"},
                                                             {"\\e", "\\"},
                                                             {"\\%", ""}};
    for (const auto &[escape, character] : escapes) {
        for (std::size_t at = 0; (at = line.find(escape, at)) != std::string::npos;) {
            line.replace(at, std::string_view(escape).size(), character);
            at += std::string_view(character).size();
        }
    }
    return line;
}

// `text` as the program's platform writes it: the documents' not-a-number is x86's.
std::string on_this_platform(std::string text)
{
    for (std::size_t at = 0; (at = text.find("-nan", at)) != std::string::npos;) {
        text.replace(at, 4, not_a_number);
    }
    return exact(text).value_or(text);
}

// One command of the manual's EXAMPLES, and what the manual shows it write.
struct Example {
    std::string command;
    std::string shown;
};

std::vector<Example> examples()
{
    std::istringstream page(read_file(MEDIA_MANUAL));
    std::vector<Example> found;
    bool section = false;
    bool block = false;
    for (std::string line; std::getline(page, line);) {
        if (line.starts_with(".SH ")) {
            section = line == ".SH EXAMPLES";
        } else if (section && (line == ".EX" || line == ".EE")) {
            block = line == ".EX";
        } else if (section && block && line.starts_with("$ ")) {
            found.push_back({unescaped(line.substr(2)), ""});
        } else if (section && block && !found.empty()) {
            Example &last = found.back();
            last.shown += (last.shown.empty() ? "" : "\n") + unescaped(line);
        }
    }
    return found;
}

// What `command` writes, its output and error together as a terminal shows them, run by sh with
// the program under test as `media`, a script that starts it as the tests do.
std::string run_by_a_shell(const std::string &command)
{
    Scratch media("media");
    std::string script = "#!/bin/sh\nexec";
    for (const std::string &word : program_command()) {
        std::string quoted = word;
        for (std::size_t at = 0; (at = quoted.find('\'', at)) != std::string::npos; at += 4) {
            quoted.replace(at, 1, "'\\''");
        }
        script += " '" + quoted + "'";
    }
    script += " \"$@\"\n";
    std::ofstream(media.path) << script;
    std::filesystem::permissions(media.path, std::filesystem::perms::owner_all);
    std::string folder = std::filesystem::path(media.path).parent_path();
    Media run("",
              {.error = Sink::output, .environment = {"PATH=" + folder + ":/usr/bin:/bin"}},
              {"/bin/sh", "-c", command});
    std::string status = run.finish();
    EXPECT_EQ(status, exited(0)) << command;
    // The terminal's next prompt stands on a line of its own after it.
    if (run.out.ends_with('\n')) {
        run.out.pop_back();
    }
    return run.out;
}

// The manual's examples, made where they run: a Linux shell's, with a Linux program.
struct Part {
    const char *name;
};

class Manual : public testing::TestWithParam<Part> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Manual);

TEST_P(Manual, ShowsWhatTheProgramWrites)
{
    std::vector<Example> shown = examples();
    ASSERT_FALSE(shown.empty()) << "no examples in " << MEDIA_MANUAL;
    std::string written;
    for (const Example &e : shown) {
        std::string got = run_by_a_shell(e.command);
        EXPECT_EQ(got, on_this_platform(e.shown)) << "$ " << e.command;
        written += got + "\n";
    }
    // Each line that the manual quotes from the program, up to the reason it leaves open, is
    // written by an example.
    static const std::regex quoted(R"re(\\\(lq "(media: [^"\\]*))re");
    std::string page = read_file(MEDIA_MANUAL);
    int lines = 0;
    for (std::sregex_iterator m(page.begin(), page.end(), quoted), end; m != end; ++m, lines++) {
        std::string line = unescaped((*m)[1]);
        std::size_t reason = line.find(':', line.find(':') + 1);
        std::string opening = line.substr(0, reason + 1);
        EXPECT_NE(written.find(opening), std::string::npos)
            << "the manual quotes " << PrintToString(line) << ", which no example writes";
    }
    EXPECT_GT(lines, 0) << "the manual quotes no line of the program's";
}

std::vector<Part> parts_of_the_manual()
{
    if (std::string_view(MEDIA_SYSTEM) != "Linux") {
        return {};
    }
    return {{"Examples"}};
}
INSTANTIATE_TEST_SUITE_P(Documents, Manual, testing::ValuesIn(parts_of_the_manual()),
                         rows::by_name());

// The README's table of inputs, each given from a pipe.
TEST(Readme, TableShowsWhatTheProgramWrites)
{
    static const std::regex row(R"re(^\| `([^`]*)` \| `([^`]*)` \|$)re");
    std::istringstream readme(read_file(MEDIA_README));
    int rows = 0;
    for (std::string line; std::getline(readme, line);) {
        std::smatch m;
        if (std::regex_match(line, m, row)) {
            rows++;
            Media media(m[1].str());
            EXPECT_EQ(media.finish(), exited(0)) << m[1];
            EXPECT_EQ(media.out, on_this_platform(m[2])) << m[1];
        }
    }
    EXPECT_GT(rows, 0) << "no table of inputs in " << MEDIA_README;
}

} // namespace
