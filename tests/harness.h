// How the tests run the media program: as a user's shell would, with standard input, output and
// error each on a pipe of the test's or in another state a shell can give them (a terminal, a
// file, a directory, /dev/null, /dev/full, closed, a reader gone), every signal at its default
// action unless a test says it is ignored, none blocked, no locale but the one a test names,
// under its own name or another. What it wrote is read back byte for byte, and how it ended is
// told in words.
//
// Usage: media_test [GoogleTest options] PROGRAM [ARGUMENT...]
// The build gives the command that starts the program (its own media, or a cross-built one under
// an emulator), MEDIA_LOCPATH, where it made the comma-decimal locales, and MEDIA_PATIENCE, how
// many seconds the program may take to answer, which is longer where it starts under an emulator
// or valgrind.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>
#include <termios.h>

// How long the program may keep the test waiting before it counts as hung.
constexpr std::chrono::seconds patience{MEDIA_PATIENCE};

// The program under test, the last word of its command; empty when none was given.
std::string program();

// How a run ended, in the words Media::finish() uses.
std::string exited(int code);
std::string killed(int sig);

// Where the program's standard input comes from.
enum class Input {
    typed,       // a pipe: what the test types, then the end of the input when finish() closes it
    held_open,   // a pipe holding what was typed, left open until the program has ended
    nonblocking, // the same, but a read that finds nothing there fails with EAGAIN
    terminal,    // a terminal that does not echo: what the test types, then Ctrl-D as a person
                 // ends the input there, once at the start of a line and twice after part of one
    terminal_held_open, // the same terminal, where the input never ends
    file,      // a file holding what was typed, which the test reads on from where it is left
    directory, // the root directory, which cannot be read: EISDIR
    closed,    // nothing: the descriptor is closed, EBADF
    null,      // /dev/null, which ends at once
};

// Where the program's standard output or error goes.
enum class Sink {
    pipe,     // a pipe the test reads; for standard error, one that keeps each write apart
    terminal, // a terminal the test reads: the input's, when that is a terminal too
    hung_up,  // a terminal whose other side the test has closed, as when its window closes
    full,     // /dev/full, where every write fails
    closed,   // nowhere: the descriptor is closed
    gone,     // a pipe whose reading end the test has already closed
    file,     // for standard output, a new regular file, which the test reads once the program
              // has ended; it cannot grow beyond Streams::file_limit bytes when that is given
              // (RLIMIT_FSIZE)
};

// The program's standard streams and what else the process starts with: the signals that it
// starts with ignored, as a shell can leave them (every other is at its default action), the
// locale that its environment names (unless a test names another, C.UTF-8, the C locale with
// UTF-8 characters, in which Wine can open a program whose path is not ASCII), the arguments it
// is given after the command, whether it is started through a link of another name, and the name
// it is given as its first argument, where the command is the program itself (empty: its path).
// With `controlling_terminal`, it starts in a session of its own whose controlling terminal is a
// terminal of the test's, where none of its streams is.
struct Streams {
    Input input = Input::typed;
    Sink output = Sink::pipe;
    Sink error = Sink::pipe;
    std::vector<int> ignored{};
    const char *locale = "C.UTF-8";
    std::vector<std::string> arguments{};
    std::optional<std::size_t> file_limit{};
    bool controlling_terminal = false;
    bool job = false;
    bool through_link = false;
    std::string name{};
};

// Whether the program has a terminal: for a standard stream, or as its controlling terminal.
bool at_terminal(const Streams &streams);

// Whether a person can type `input` at a terminal as it stands: printable text, spaces, tabs and
// line breaks, in lines that the terminal holds (4095 characters on Linux). A terminal acts on its
// control characters (Ctrl-D ends the input, DEL erases, a carriage return is a line break) rather
// than handing them over.
bool typeable(std::string_view input);

// A descriptor, closed when it is reset or goes out of scope.
struct Fd {
    int fd = -1;

    Fd() = default;
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }
    void reset(int to = -1);
};

// A link named mean (mean.exe for a Windows program) to a program, alone in a new folder of the
// temporary one, removed with its folder when the link goes out of scope.
struct Link {
    std::string path; // empty until make() has made it

    Link() = default;
    Link(const Link &) = delete;
    Link &operator=(const Link &) = delete;
    ~Link();
    void make(const std::string &to);
};

// One run of the program.
class Media {
  public:
    std::string out;   // everything the program has written on standard output so far (to a
                       // file: once it has ended)
    std::string err;   // and on standard error (at a terminal: as the terminal shows it)
    std::string tty;   // and on its controlling terminal, which is none of its streams
    int err_reads = 0; // how many writes that took: each arrives as one read

    // Starts the program with its streams and the rest of its process as `streams` says; what is
    // `typed` is in its input from the start, as far as a pipe holds it.
    explicit Media(std::string_view typed = "", const Streams &streams = {});
    Media(const Media &) = delete;
    Media &operator=(const Media &) = delete;
    ~Media();

    // Types `text` at the program. True once it is all taken, or once the program has stopped
    // reading; false if it was not taken in time.
    bool send(std::string_view text);

    // Waits until the program has written at least `size` bytes on standard output; false if it
    // did not in time.
    bool await(std::size_t size);

    // Sends the rest of the input and closes it (an input held open only once the program has
    // ended), reads until the program's output and error end, and says how the run ended:
    // exited(code), killed(signal), or why there is no status. A run at a terminal that leaves
    // the terminal's modes other than it found them says so after its status.
    std::string finish();

    // Sends `sig` to the program, or to its process group when it is a job of its own.
    void signal(int sig);

    // Sends `sig`, a signal that stops the program, and waits until it has stopped; false if it
    // did not in time.
    bool stop(int sig);

    // What a file given as the input still holds after where the program has left it.
    std::string rest();

  private:
    pid_t pid_ = -1;
    bool job_ = false;
    std::optional<int> status_; // how it ended, once a wait has seen that
    Fd in_;       // the test's end of the program's standard input, when that is a pipe, a file or
                  // a terminal
    Fd out_;      // the test's end of its standard output, when the test reads that
    Fd err_;      // the test's end of its standard error
    Fd terminal_; // the test's side of the program's terminal, when it has one
    Fd file_;     // the file that is its standard output, when it is one
    Fd tty_;      // the test's side of its controlling terminal, when it has one
    std::optional<termios> modes_; // its terminal's modes as it starts, when it has one
    Link link_;                    // the link it is started through, when it is
    std::string unsent_;           // typed but not yet taken by the input
    bool mid_line_ = false;        // whether what was typed last ends in the middle of a line
    Input input_;

    void queue(std::string_view text);
    void open_terminal(Fd &program, std::string &name);
    void open_input(Fd &child, const Fd &terminal);
    void open_sink(Sink sink, int fd, Fd &child, Fd &reader, const Fd &terminal);
    void spawn(const std::array<int, 3> &fds, const Streams &streams, const std::string &ctty);
    void put();
    template <class Done> bool pump(Done done);
};
