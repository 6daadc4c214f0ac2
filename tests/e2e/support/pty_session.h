// The real program in a pseudo-terminal, rendered by libvterm.
//
// A PtySession starts a program (by default the qxstart of this build) in a
// pty of a given size with a pinned environment (TERM, locale, HOME in the
// session's temporary directory, no user configuration, QX_PRINTER set to a
// file of the temporary directory) and its working directory in that
// temporary directory. Tests feed it bytes and wait for what they expect to
// appear; every wait has a time limit, which only ever marks a failure.
//
// Rows and columns are counted from 1, as on the program's screen. The
// terminal's default colours count as grey on black, which is how libvterm
// shows them.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace qx::e2e {

using namespace std::chrono_literals;
using Milliseconds = std::chrono::milliseconds;

inline constexpr Milliseconds DefaultLimit = 10s;

enum class TerminalCodeset { Utf8, Latin1 };

struct SessionOptions {
    std::string program;             // empty: the qxstart of this build
    std::vector<std::string> arguments;
    int rows = 25;
    int columns = 80;
    std::string term = "xterm-256color";
    std::string locale = "C.UTF-8";  // LC_ALL
    // Added to (or replacing) the pinned environment, e.g. LD_PRELOAD and FAKETIME.
    std::vector<std::pair<std::string, std::string>> environment;
    // When run as root: start the program so that it cannot set the machine's
    // clock: as user and group "nobody", from a copy in the session's
    // directory, which that user owns (anything else it needs, a Master Menu
    // program, say, belongs in directory() too); where no other user can
    // reach that directory, as root without the right to set the clock.
    bool unprivileged = false;
    // Standard input or output from /dev/null instead of the terminal
    // (standard error stays on it).
    bool inputNotATerminal = false;
    bool outputNotATerminal = false;
    // Standard input from this terminal (a second pty's slave, say) instead
    // of the session's own.
    std::string inputTerminal;
    // How the terminal reads the program's bytes: as UTF-8, or each byte as
    // its ISO-8859-1 character, as a terminal of that codeset does (for a
    // session under such a locale). output() keeps the bytes as they came.
    TerminalCodeset codeset = TerminalCodeset::Utf8;
};

inline SessionOptions terminalOf(std::string term, std::string locale = "C.UTF-8") {
    SessionOptions options;
    options.term = std::move(term);
    options.locale = std::move(locale);
    return options;
}

inline SessionOptions sizeOf(int rows, int columns) {
    SessionOptions options;
    options.rows = rows;
    options.columns = columns;
    return options;
}

// One cell as the terminal shows it. Colours are palette indices 0-255, or
// -1 for the terminal's default colour, -2 for a direct RGB colour.
struct TermCell {
    std::string text = " "; // UTF-8; a space for an empty cell
    int foreground = -1;
    int background = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
};

// The PC colour (0-15, background 0-7) that a cell shows: the ANSI palette
// back in PC order, bold on a dark colour counting as its bright form.
// A colour of the 256-colour palette (16-255) counts as the PC colour whose
// nearest entry it is.
int pcForeground(const TermCell& cell);
int pcBackground(const TermCell& cell);

// The entry of xterm's 256-colour palette nearest to a PC colour (0-15) by
// squared RGB distance, among entries 16-255 (0-15 are the user's theme).
int paletteEntryOf(int pcColour);

struct CursorState {
    int row = 0;
    int column = 0;
    bool visible = true;
};

struct ExitStatus {
    bool exited = false; // by exit(); otherwise by a signal
    int code = 0;        // the exit status, or the signal number
};

class PtySession {
  public:
    explicit PtySession(SessionOptions options = {});
    ~PtySession(); // kills the program if it still runs, removes the directory
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // The program's working directory (empty until the test fills it).
    const std::filesystem::path& directory() const { return workDirectory_; }
    // A private directory beside it, e.g. for the printer file.
    const std::filesystem::path& sideDirectory() const { return root_; }
    void writeFile(std::string_view name, std::string_view bytes) const;
    std::optional<std::string> readFile(std::string_view name) const;
    bool exists(std::string_view name) const;

    void start();
    pid_t pid() const { return pid_; }
    // Whether the program runs as "nobody" (see SessionOptions::unprivileged).
    bool asAnotherUser() const { return asAnotherUser_; }
    bool running();

    void send(std::string_view bytes);
    // Changes the pty's size and tells the program (TIOCSWINSZ, SIGWINCH).
    void resize(int rows, int columns);
    void signal(int signalNumber);
    // Closes the pty's master side, as when the terminal window is closed.
    void hangUp();

    // Reads output until the condition holds; false if the limit passed first
    // or the program ended without it.
    bool waitUntil(const std::function<bool()>& condition, Milliseconds limit = DefaultLimit);
    bool waitForText(std::string_view text, Milliseconds limit = DefaultLimit);
    bool waitForRow(int row, std::string_view text, Milliseconds limit = DefaultLimit);
    // Reads output until none has come for the quiet time.
    void settle(Milliseconds quiet = 200ms, Milliseconds limit = DefaultLimit);
    std::optional<ExitStatus> waitForExit(Milliseconds limit = DefaultLimit);

    // The screen.
    int rows() const { return rows_; }
    int columns() const { return columns_; }
    std::string rowText(int row) const;            // every column, UTF-8
    std::string rowTrimmed(int row) const;         // without trailing spaces
    bool screenContains(std::string_view text) const;
    TermCell cell(int row, int column) const;
    CursorState cursor() const;
    bool alternateScreen() const { return alternateScreen_; }
    std::string dump() const;

    // Every byte the program wrote, and the bytes since a mark.
    const std::string& output() const { return output_; }
    std::size_t mark() const { return output_.size(); }
    std::string_view outputSince(std::size_t mark) const;

    // Bits of terminal state that libvterm does not report, read from the bytes.
    bool keypadTransmitOn() const;

    // The pty's modes, read through its master side: as the program found
    // them at its start, and as they are now (also after it ended).
    const termios& modesAtStart() const { return modesAtStart_; }
    std::optional<termios> modesNow() const;
    // Bytes that reach the terminal from elsewhere, e.g. the shell's prompt
    // after the program ended; not counted in output().
    void showOnTerminal(std::string_view bytes);

    // The rows scrolled off the top of the screen into the scrollback, the
    // oldest first, without trailing spaces.
    const std::vector<std::string>& scrollback() const { return scrollback_; }

    // For libvterm's callbacks.
    void noteProperty(int property, bool value);
    void noteScrolledOff(std::string line);

  private:
    void openScreen(); // libvterm's screen, with its callbacks and answers
    bool pump(Milliseconds wait); // false when the program's side is closed
    void feed(const char* bytes, std::size_t count);
    void reap(bool block);

    SessionOptions options_;
    std::filesystem::path root_;
    std::filesystem::path workDirectory_;
    int master_ = -1;
    pid_t pid_ = -1;
    bool asAnotherUser_ = false;
    std::optional<ExitStatus> exit_;
    bool closed_ = false;
    int rows_;
    int columns_;
    VTerm* vterm_ = nullptr;
    VTermScreen* screen_ = nullptr;
    bool cursorVisible_ = true;
    bool alternateScreen_ = false;
    std::string output_;
    std::vector<std::string> scrollback_;
    termios modesAtStart_{};
};

// The path of the qxstart of this build.
std::string programPath();

// The first child process of `parent` found, e.g. the program that a shell
// in the session started.
std::optional<pid_t> childOf(pid_t parent);
// Whether the process waits in this system call now (its number, as in
// /proc/PID/syscall).
bool waitsInSystemCall(pid_t process, long number);

// A second pseudo-terminal, e.g. for a program's input apart from its output.
class SparePty {
  public:
    SparePty();
    ~SparePty();
    SparePty(const SparePty&) = delete;
    SparePty& operator=(const SparePty&) = delete;
    const std::string& slaveName() const { return slaveName_; }
    const termios& modesAtStart() const { return modesAtStart_; }
    std::optional<termios> modesNow() const;

  private:
    int master_ = -1;
    std::string slaveName_;
    termios modesAtStart_{};
};

} // namespace qx::e2e
