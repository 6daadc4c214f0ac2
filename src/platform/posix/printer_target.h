// The printer "LPT1:" on this system: the target named by the environment
// variable QX_PRINTER, either a file or device path (appended to) or, after
// a "|", a spooler command run through /bin/sh -c. Unset, it is `lp -s` when
// lp is on the search path, else the file LPT1.PRN in the current directory.
// A spooler's command finds the printout's title in QX_PRINT_TITLE; the
// default one gives it to lp as the job's title.
//
// The text of a printout goes to a character device (a printer port) as the
// PC's bytes, as a printer of its day expects them; to lp or lpr as UTF-8
// whatever the locale (spoolerProgramOf says why); to anything else (another
// spooler, a file) as text in the locale's codeset, each PC character the
// glyph the screen shows for it. QX_PRINT_CHARSET ("utf-8", "locale" or
// "cp437") chooses one for any target. The printer's controls (line ends,
// form feeds) are the same either way.
//
// lp is also given a page layout in which the printout's 80 columns and its
// lines per page fit both A4 and Letter: CUPS's text filter would otherwise
// wrap a line of 79 on A4.
//
// The target is reached only when the first byte is sent, so a printer that
// cannot be reached shows as a printer fault of the printout, like a printer
// that is switched off. ENOSPC is out of paper, a write that makes no
// progress within the time-out a device time-out, anything else (EIO, EPIPE,
// a path that cannot be opened, a spooler that cannot start, exits with a
// failure or whose exit status cannot be read) a device fault. The spooler's
// exit status is read at close, where its fault is reported as well.
//
// While a write or the close waits for the printer, the channel's wait hook
// is asked every PrinterWaitSlice; the time it takes does not count towards
// the time-out.
//
// A printout that the user cancels reaches no spooler's end of input: the
// spooler (its whole group) is ended before its pipe is closed, and lp or
// lpr, which get the whole printout at its end, are never started. A file or
// a device keeps what it was sent, as paper does.
//
// A spooler's command runs in a session and process group of its own, with
// no terminal, below a small leader process of ours, and gets the signal
// dispositions (SIGCHLD apart: see becomeLeader in spooler_leader.cpp) and
// the mask that the program was started with. Nothing of that group outlives
// its printout or the program: the leader ends the group (SIGTERM, then
// SIGKILL after a grace) once the command has ended, when it is told to (the
// printout given up, the printer timed out, the channel dropped without
// close, an ending signal), and when the program dies however it dies (the
// leader's parent-death signal). A process that leaves the group is beyond
// it.
//
// The reason of a failed printout (what the spooler said last on its
// standard error, or what the system said of a path) is kept in the end
// notes, for standard error once the program has ended.
#pragma once

#include "platform/platform.h"
#include "platform/terminal/cp437.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qx {

struct PrinterRoute {
    enum class Kind { Path, Command };
    Kind kind = Kind::Path;
    std::string target; // the path, or the shell command of the spooler
    friend bool operator==(const PrinterRoute&, const PrinterRoute&) = default;
};

inline constexpr const char* PrinterVariable = "QX_PRINTER";
inline constexpr const char* PrintCharsetVariable = "QX_PRINT_CHARSET";
inline constexpr const char* FallbackPrinterFile = "LPT1.PRN";
inline constexpr const char* DefaultSpooler = "lp -s -t \"$QX_PRINT_TITLE\"";
// The subject of the end note that a failed printout leaves.
inline constexpr std::string_view PrintoutNote = "printout";

// The route for a QX_PRINTER value (null or empty when unset) and a PATH value.
PrinterRoute choosePrinterRoute(const char* setting, const char* searchPath);

// How a printout's text reaches its target.
enum class PrintCharacters {
    LocaleText, // the locale's characters, through the glyph table
    Utf8Text,   // UTF-8 whatever the locale: each PC character as itself
    PcBytes,    // the PC's bytes unchanged
};
// The form that a QX_PRINT_CHARSET value chooses; none when it is unset or
// empty (the target decides), or a value it does not know.
std::optional<PrintCharacters> chosenPrintCharacters(const char* setting);
// The line that refuses a QX_PRINT_CHARSET value it does not know, naming
// those it knows; empty for a known value, an empty one or none.
std::string printCharsetRefusal(const char* setting);

// The spooler programs that need the printout in a form of their own. CUPS
// reads every text job as UTF-8 and stops at the first byte that is not, so
// lp and lpr get UTF-8 whatever the locale. They make their job as they
// start and submit it at the end of their input, so they get the whole
// printout at its end (SpoolerInput::WholeAtEnd). The program is the first
// word of the command, after any folder; anything more (a variable set
// before it, a quoted name, a pipeline) is some other command.
enum class SpoolerProgram { Lp, Lpr, Other };
SpoolerProgram spoolerProgramOf(std::string_view command);

// 12 characters and 7 lines per inch inside half-inch margins: 87 columns
// and 75 lines on A4 (595 x 842 pt), 90 and 71 on Letter (612 x 792 pt),
// as texttopdf lays them out, for the printout's 80 and 59.
inline constexpr std::string_view PageLayoutOptions =
    "-o cpi=12 -o lpi=7 -o page-left=36 -o page-right=36 -o page-top=36 -o page-bottom=36";
// The command that is run for a spooler: lp's with the page layout before
// its own options, so that the user's own win; any other unchanged.
std::string withPageLayout(std::string_view command);

// What a printout's channel is given besides its route.
struct PrintoutSetup {
    std::chrono::milliseconds writeTimeout{20000};
    std::string title;
    std::optional<PrintCharacters> characters; // none: by the target
    GlyphTable glyphs{};                        // the locale's, for its text
    EndNotes* notes = nullptr;                  // for the reason of a failure
};

// A channel to the route; nothing is opened or started before the first write.
std::unique_ptr<PrinterChannel> openPrinterRoute(PrinterRoute route, PrintoutSetup setup);

class PrinterTarget : public PrinterDevice {
  public:
    static constexpr std::chrono::milliseconds DefaultWriteTimeout{20000};

    explicit PrinterTarget(EndNotes& notes,
                           std::chrono::milliseconds writeTimeout = DefaultWriteTimeout)
        : notes_(notes), writeTimeout_(writeTimeout) {}
    // Reads QX_PRINTER, QX_PRINT_CHARSET, PATH and the locale's glyphs afresh
    // for every printout; the note of an earlier failure is taken away.
    std::unique_ptr<PrinterChannel> open(std::string_view title, ErrorLocation where) override;

  private:
    EndNotes& notes_;
    std::chrono::milliseconds writeTimeout_;
};

} // namespace qx
