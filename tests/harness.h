// How the tests run the media program: as a user's shell would, with standard input, output and
// error each on a pipe of the test's or in another state a shell can give them (a terminal, a
// file, a directory, /dev/null, /dev/full, closed, a reader gone, one stream on another's open
// file), as a job of a terminal or not, every signal at its default action and unblocked unless
// a test says it is ignored or blocked, under the limits a test sets, with an environment that
// holds the locale a test names and the variables it gives and nothing of the caller's, under its
// own name or another. What it wrote is read back byte for byte, and how it ended is told in words.
//
// Usage: media_test [GoogleTest options] [LAUNCHER...] PROGRAM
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

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

// How long the program may keep the test waiting before it counts as hung.
constexpr std::chrono::seconds patience{MEDIA_PATIENCE};

// The program under test, the last word of its command; empty when none was given.
std::string program();

// That command: the launcher's words, where it has any, and then the program.
std::vector<std::string> program_command();

// The folder for temporary files: TMPDIR's, as every program's.
std::string temporary();

// How a run ended, in the words Media::finish() uses.
std::string exited(int code);
std::string killed(int sig);

// Where the program's standard input comes from.
enum class Input {
    typed,       // a pipe: what the test types, then the end of the input when finish() closes it
    held_open,   // a pipe holding what was typed, left open until the program has ended
    nonblocking, // the same, but a read that finds nothing there fails with EAGAIN
    terminal,    // a terminal in the modes of Streams::stty (by default one that does not
                 // echo): what the test types, then Ctrl-D as a person ends the input there,
                 // once at the start of a line and twice after part of one
    terminal_held_open, // the same terminal, where the input never ends
    file,         // a file holding what was typed, which the test reads on from where it is left
    file_read_on, // a file holding `header` and then what was typed, of which another reader
                  // has read the header, as `read -r line` does before the program starts
                  // where that line ends
    directory,    // the root directory, which cannot be read: EISDIR
    closed,       // nothing: the descriptor is closed, EBADF
    null,         // /dev/null, which ends at once
};

// Where the program's standard output or error goes.
enum class Sink {
    pipe,        // a pipe the test reads; for standard error, one that keeps each write apart
    terminal,    // a terminal the test reads: the input's, when that is a terminal too; where
                 // output and error are both the terminal, what it shows is the output
    hung_up,     // a terminal whose other side the test has closed, as when its window closes
    full,        // /dev/full, where every write fails
    closed,      // nowhere: the descriptor is closed
    gone,        // a pipe whose reading end the test has already closed
    file,        // for standard output, a new regular file, which the test reads once the program
                 // has ended; it cannot grow beyond a limit of a file's size (RLIMIT_FSIZE)
                 // where Streams::limits gives one
    appended,    // for standard output, a file that holds `logged` already, opened for appending
                 // as `>>` opens it; the test reads all it holds once the program has ended
    overwritten, // for standard output, a file that holds `earlier`, which is longer than any
                 // run's output, opened for reading and writing at its start without cutting
                 // it short, as `1<>` opens it; the test reads all it holds once it has ended
    inputs,      // for standard output, the file that is its input, opened anew for appending
                 // as `< data >> data` opens it; the test reads all it holds once it has ended
    filled,      // for standard output, a pipe that already holds all it can of the test's,
                 // which the test reads only as the program waits to write more: the program's
                 // first write waits for room; `out` holds what the program wrote alone
    null,        // /dev/null, which takes everything
    socket,      // a stream socket the test reads, as a service's manager gives its programs
    unconnected, // a stream socket that was never connected, where every write fails
    output,      // for standard error, standard output's own open file, as `2>&1` shares it
};

// What a file holds before the program: the line that another reader has read of an input file,
// the text of an output file that the program's output is appended to, and that of one that it
// writes over.
inline constexpr std::string_view header = "3 numbers follow\n";
inline constexpr std::string_view logged = "an earlier run: ok\n";
inline constexpr std::string_view earlier =
    "an earlier run wrote these two lines,\nwhich are longer than what a run writes\n";

// Where the program stands among a shell's jobs.
enum class Job {
    none,       // in the test's process group and session
    own_group,  // a process group of its own, as a shell with job control starts a command
    foreground, // the foreground job of its terminal, which is its controlling terminal, as a
                // shell in that terminal's session starts it: what is typed there reaches it
    background, // a background job of that terminal, as `media &` starts it
    orphaned,   // a background job of that terminal whose process group is orphaned, as
                // `(media &)` leaves it: no process of the group has a parent in the session but
                // outside the group, so the terminal stops none of them, and a read there fails
};

// A limit that `ulimit` sets, on a resource of setrlimit(2) (of the C library's type for them).
struct Limit {
    decltype(RLIMIT_AS) resource;
    rlim_t value;
};

// The program's standard streams and what else the process starts with: the signals that it
// starts with ignored, as a shell's `trap '' SIGNAL` or `nohup` leaves them, and blocked, as a
// parent's mask can leave them (every other is at its default action, and not blocked), the
// locale that its environment names (unless a test names another, C.UTF-8, the C locale with
// UTF-8 characters, in which Wine can open a program whose path is not ASCII) and the other
// variables it holds (NAME=VALUE), the arguments it is given after the command, the limits it
// runs under, where it stands among a shell's jobs, whether it is started through a link of
// another name, and the name it is given as its first argument, where the command is the program
// itself (empty: its path).
//
// The `limits` hold from the start, as `ulimit` sets them before a command. Those of
// `limits_once_it_waits` are set once the program waits for its input, and what is typed reaches
// it then: a program cannot start under some limits that it must keep to once it has started (one
// that links to shared libraries opens them, so `ulimit -n 3` leaves it no start at all).
// With `controlling_terminal`, it starts in a session of its own whose controlling terminal is a
// terminal of the test's, where none of its streams is. Its terminal echoes what is typed, as a
// person's does, with `stty` holding "echo"; and is in the modes that its other words set, as
// stty(1) sets them: "raw", "-icanon", "-isig", "-opost", "-icrnl", "-echo", and "min" with the
// next word, the bytes that a read waits for; otherwise it does not echo, as a console with echo
// turned off, and is in a new terminal's modes. With `tostop`, its terminal stops a
// background job that writes to it (SIGTTOU), which a new terminal does not. With
// `descriptor_left`, it starts with descriptor 3 open, as a parent can leave one: a pipe that the
// test reads, on which the program must write nothing, and which it leaves open; otherwise with
// none beyond the three, whatever the test's own caller left open. With `own_folder`, it starts in
// a new empty folder of the temporary one, which is removed with all that the program leaves there
// once the test is done with the run; otherwise in the test's working folder. With `session`, it
// starts as a user's login leaves a command: in a home of its own, such a new folder, which holds
// what programs read there (rc and history files, configuration, data and cache folders), and
// with the variables that a login sets, each naming a place in that home where it names one
// (HOME, USER, LOGNAME, SHELL, PATH, TERM, TMPDIR, and XDG's CONFIG_HOME, DATA_HOME, STATE_HOME,
// CACHE_HOME and RUNTIME_DIR), after the variables it is given, which hold. With `slow_shell`,
// the shell of a job of a terminal waits a tenth of a second once it has started the job before
// it goes on, as a shell on a busy machine may; a foreground job has its terminal all the same
// from its start.
struct Streams {
    Input input = Input::typed;
    Sink output = Sink::pipe;
    Sink error = Sink::pipe;
    std::vector<int> ignored{};
    std::vector<int> blocked{};
    const char *locale = "C.UTF-8";
    std::vector<std::string> environment{};
    std::vector<std::string> arguments{};
    std::vector<Limit> limits{};
    std::vector<Limit> limits_once_it_waits{};
    bool controlling_terminal = false;
    Job job = Job::none;
    bool tostop = false;
    std::vector<std::string> stty{};
    bool through_link = false;
    std::string name{};
    bool descriptor_left = false;
    bool own_folder = false;
    bool slow_shell = false;
    bool session = false;
};

// Whether the program has a terminal: for a standard stream, or as its controlling terminal.
bool at_terminal(const Streams &streams);

// How a run is started, as plan() makes it from the run's Streams and command, before anything is
// opened; a Media carries it out.
struct Plan {
    std::string file;               // what is run: the first word, found as posix_spawnp finds it
    std::vector<std::string> words; // the shell's words, then the starter's, before the command
                                    // (the program, or the link to it), then the arguments
    std::vector<std::string> env;   // the whole environment, NAME=VALUE
    std::string folder;             // where it starts; empty: the test's working folder
    bool own_session = false;     // it leads a session of its own, and opens its terminal first, as
                                  // that session's controlling terminal
    bool own_group = false;       // it leads a process group of its own
    bool shell = false;           // it is started by the shell of a job of its terminal
    bool descriptor_left = false; // it is left descriptor 3, a pipe that the test reads
};

// Where the shell of a job of a terminal is given its terminal, and its ends of the pipes on which
// it tells the test what became of the job and hears what to do with it: above every descriptor
// that the job is given.
inline constexpr std::array<int, 3> shell_fds{10, 11, 12};

// The plan of a run of `command` in `streams`, in `folder` where it has a folder of its own, and
// started through the link at `link` where it is started through one. What no run can be started
// in (a job's controlling terminal of its own, standard error as a file, a name for a command that
// is not the program alone...) is refused here, by name, as a std::invalid_argument.
Plan plan(const Streams &streams, const std::vector<std::string> &command,
          const std::string &folder = "", const std::string &link = "");

// Which of the devices that the states of the streams need this machine gives, and whether
// strace, where the build found it (MEDIA_STRACE), can follow a program here, and where the system
// writes core files; a sandbox's /dev may lack the devices, and a sandbox may forbid tracing.
struct Devices {
    bool terminal; // a new terminal, from /dev/ptmx, with its other side in /dev/pts
    bool full;     // /dev/full
    bool trace;    // strace follows a program of the suite's to its end
    // The system writes the core file of a process into the process's working folder (its
    // core_pattern names a file there), not to a service or a folder of its own, and its size
    // may be unlimited (its hard limit is).
    bool cores_in_folder;
};
const Devices &devices();

// Whether this machine gives the devices that `streams` needs.
bool devices_for(const Streams &streams);

// Whether a person can type `input` at a terminal as it stands: printable text, spaces, tabs and
// line breaks, in lines that the terminal holds (4095 characters on Linux). A terminal acts on its
// control characters (Ctrl-D ends the input, DEL erases, a carriage return is a line break) rather
// than handing them over.
bool typeable(std::string_view input);

// The modes of a terminal that `streams` gives the program, from `modes`, a new terminal's
// (harness.h, with `stty`), or from a new terminal's own.
termios terminal_modes(termios modes, const Streams &streams);
termios terminal_modes(const Streams &streams);

// A descriptor, closed when it is reset or goes out of scope.
struct Fd {
    int fd = -1;

    Fd() = default;
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }
    void reset(int to = -1);
};

// A new empty folder of the temporary one, removed with all it holds when this goes out of scope.
struct Folder {
    std::string path;

    Folder();
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;
    ~Folder();
};

// A path named `name` alone in a folder of its own, for a file, a pipe or a link that a test
// makes there; the folder, and whatever is at the path, are removed when this goes out of scope.
struct Scratch {
    Folder folder;
    std::string path;

    explicit Scratch(const std::string &name);
};

// One run of the program.
class Media {
  public:
    std::string out;   // everything the program has written on standard output so far (to a
                       // file: once it has ended)
    std::string err;   // and on standard error (at a terminal: as the terminal shows it)
    std::string tty;   // and on its terminal where neither output nor error is that terminal
    int err_reads = 0; // how many writes that took: each arrives as one read

    // Starts the program with its streams and the rest of its process as `streams` says; what is
    // `typed` is in its input from the start, as far as a pipe holds it.
    explicit Media(std::string_view typed = "", const Streams &streams = {});
    // The same, but for `other`, a command of its own (the tests' probe), in place of the program.
    Media(std::string_view typed, const Streams &streams, std::vector<std::string> other);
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
    // the terminal's modes other than it found them says so after its status, and so does one
    // that changes a file given as its input or output but for what it holds (its mode, owner,
    // links or extended attributes).
    std::string finish();

    // Sends `sig` to the program, or to its process group when it is a job of its own; a job of a
    // terminal, by its shell.
    void signal(int sig);

    // Types `keys` at the program's terminal, whichever of its streams that is, at once.
    void press(std::string_view keys);

    // Waits until the program has stopped, and says by which signal; nothing if it did not stop
    // in time, or ended instead.
    std::optional<int> stopped();

    // Goes on with the stopped program as `fg` does: a job of its terminal is made the terminal's
    // foreground job, then the job is sent SIGCONT.
    void resume();

    // What a file given as the input still holds after where the program has left it.
    std::string rest();

    // The names of the files that the program has left in its own folder.
    std::vector<std::string> left_in_folder() const;

  private:
    pid_t pid_ = -1;
    Job job_;
    std::vector<std::string> command_; // the command, before its arguments
    std::optional<int> status_;        // how it ended, once a wait has seen that
    pid_t shell_ = -1; // the shell whose job the program is, when it is a job of its terminal
    Fd reports_;       // what that shell tells: the program's process ID, then each wait status
    Fd commands_;      // where the test tells that shell to bring the job to the foreground,
                       // or to send it a signal
    Fd in_;       // the test's end of the program's standard input, when that is a pipe, a file or
                  // a terminal
    Fd out_;      // the test's end of its standard output, when the test reads that
    Fd err_;      // the test's end of its standard error
    Fd terminal_; // the test's side of the program's terminal, when it has one
    Fd file_;     // the file that is its standard output, when it is one
    Fd tty_;      // the test's side of its controlling terminal, when it has one
    Fd left_;     // the test's end of the descriptor left open for it, when there is one
    std::size_t filler_ = 0;         // what the test put in its output pipe, not yet read back
    std::optional<termios> modes_;   // its terminal's modes as it starts, when it has one
    std::vector<std::string> files_; // what its input file and output file are as it starts, but
                                     // for what they hold (kept()), where each is a file
    std::optional<Folder> folder_;   // its own folder, where it has one
    std::optional<Scratch> link_;    // the link named mean (mean.exe for a Windows program) that it
                                     // is started through, when it is
    std::string unsent_;             // typed but not yet taken by the input
    bool mid_line_ = false;          // whether what was typed last ends in the middle of a line
    Input input_;

    void queue(std::string_view text);
    void open_terminal(Fd &program, std::string &name, const Streams &streams);
    void open_input(Fd &child, const Fd &terminal);
    void open_sink(Sink sink, int fd, Fd &child, Fd &reader, const Fd &terminal);
    void launch(const Plan &plan, const std::array<int, 3> &fds, const std::string &ctty,
                const Fd &terminal);
    void open_shell(const Fd &terminal, std::array<Fd, 3> &shells);
    pid_t heard_start();
    void limit(const std::vector<Limit> &limits);
    std::optional<int> reap(bool stops);
    std::optional<int> reaped(bool stops);
    void put();
    template <class Done> bool pump(Done done);
};
