// qxstart: the start-up program of the QUORVEX suite. Takes the terminal,
// runs the program, and turns the way it ended into the exit status.
#include "demo_suite.h"
#include "internal_error.h"
#include "frame/frame.h"
#include "platform/posix/printer_target.h"
#include "platform/posix/real_platform.h"
#include "platform/posix/real_terminal.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace {

constexpr int StatusNoTerminal = 1;
constexpr int StatusNotWritten = 1; // --help or --version could not be written
constexpr int StatusFailedInReport = 2;
constexpr int StatusInternalError = 3;
constexpr int StatusUsage = 64; // as EX_USAGE of <sysexits.h>
constexpr int StatusNoDemoCopy = 73; // as EX_CANTCREAT

constexpr std::string_view Usage =
    "Usage: qxstart [--help | --version | --demo [FOLDER]]\n"
    "\n"
    "The start-up program of the QUORVEX suite: shows the suite's notices, opens the\n"
    "user manual (view and print its chapters), checks the date and hands over to\n"
    "the Master Menu program QXMMENU3.EXE. Run it in the suite's directory: it reads\n"
    "and writes QXSETUP3.CTL and reads the *.HLP chapter files there. It needs a\n"
    "terminal of 80 x 25 or larger.\n"
    "\n"
    "Options:\n"
    "  -h, --help       show this text and end\n"
    "  --version        show the program's version and end\n"
    "  --demo [FOLDER]  copy the demo suite into FOLDER (default ~/quorvex-demo),\n"
    "                   which must be new or empty, and start the program there\n"
    "\n"
    "Environment:\n"
    "  QX_PRINTER  where printouts go: a file or device path, or |command for a\n"
    "              spooler; unset: |lp -s with the title if lp is installed,\n"
    "              else LPT1.PRN here\n"
    "  QX_PRINT_CHARSET\n"
    "              the printout's characters: utf-8 (text in UTF-8), locale\n"
    "              (text in the locale's codeset, as the screen shows them) or\n"
    "              cp437 (the PC's bytes); unset: cp437 for a character device,\n"
    "              utf-8 for lp and lpr, locale for anything else\n"
    "  QX_PRINT_TITLE\n"
    "              given to a spooler command: the printout's title, as in\n"
    "              QX_PRINTER='|lp -d office -t \"$QX_PRINT_TITLE\"'\n"
    "  ESCDELAY    milliseconds a lone Esc waits for the rest of a key (default 50)\n"
    "\n"
    "Exit status:\n"
    "  0   ended with Esc (also after a run-time error report)\n"
    "  1   no usable terminal, or this text could not be written\n"
    "  2   a failure during the run-time error report\n"
    "  3   an internal error\n"
    "  64  a wrong argument or QX_PRINT_CHARSET value\n"
    "  73  the demo suite could not be copied (nothing is overwritten)\n"
    "After the hand-over the status is the Master Menu program's own. Why the last\n"
    "printout failed, if it did, is told on standard error after the end.\n"
    "\n"
    "Full documentation: man qxstart\n"
    "Report faults to the QUORVEX authors <authors@quorvex.example>\n";

// A text of --help or --version; a write that fails (a full disk, say) is
// told on standard error instead of ending as a success.
int printText(std::string_view text, const char* what) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0)
        return 0;
    const int error = errno;
    std::fprintf(stderr, "qxstart: cannot write the %s text: %s\n", what, std::strerror(error));
    return StatusNotWritten;
}

// One line of ours on standard error, as printableLine makes it: names
// that others chose (a folder's, an argument) never reach the terminal as
// control sequences.
void tellUser(std::string_view line) {
    std::fprintf(stderr, "qxstart: %s\n", qx::printableLine(line).c_str());
}

// What the arguments ask for: a status to end with at once, or a start (in
// the demo's folder when `demo` holds one).
struct Request {
    std::optional<int> status;
    std::optional<std::string> demo;
};

// --demo [FOLDER]: the folder named, or the default one. An empty name is
// refused where the copy is made.
std::string demoFolder(int argc, char** argv) { return argc == 3 ? argv[2] : qx::demo::defaultFolder(); }

// A wrong argument, named as the user typed it, and status 64.
Request refuseArgument(const std::string& line) {
    tellUser(line + " (try qxstart --help)");
    return {StatusUsage, std::nullopt};
}

// The arguments are dealt with before the terminal is touched; no arguments
// at all is the normal start. The first one says what is asked; anything
// after what it takes is named as the wrong one.
Request handleArguments(int argc, char** argv) {
    if (argc < 2)
        return {};
    const std::string first = argv[1];
    const bool help = first == "--help" || first == "-h";
    const bool demo = first == "--demo";
    if (!help && !demo && first != "--version")
        return refuseArgument("unknown argument '" + first + "'");
    const int taken = demo ? 3 : 2; // --demo takes a folder, the others nothing
    if (argc > taken)
        return refuseArgument("unexpected argument '" + std::string(argv[taken]) + "': " + first +
                              (demo ? " takes one folder" : " takes none"));
    if (help)
        return {printText(Usage, "help"), std::nullopt};
    if (!demo)
        return {printText("qxstart " QX_VERSION "\n", "version"), std::nullopt};
    if (argc == 2 && qx::demo::defaultFolder().empty()) {
        tellUser("no home folder known; name one: qxstart --demo FOLDER");
        return {StatusNoDemoCopy, std::nullopt};
    }
    // What is refused anyway is told before the terminal is touched.
    std::string folder = demoFolder(argc, argv);
    if (std::string refused = qx::demo::refusalOf(folder); !refused.empty()) {
        tellUser(refused);
        return {StatusNoDemoCopy, std::nullopt};
    }
    return {std::nullopt, std::move(folder)};
}

// The demo suite copied into its folder, which becomes the current
// directory, once the terminal has been found fit: nothing is copied for a
// program that cannot run. A copy that fails now (a full disk) gives the
// terminal back before it says so. The line that says where it is comes after the
// end (and before a hand-over), where no screen covers it.
bool startDemo(qx::RealPlatform& real, const std::string& folder) {
    if (std::string failed = qx::demo::copyAndEnter(folder); !failed.empty()) {
        real.terminal().restore();
        tellUser(failed);
        return false;
    }
    real.platform().endNotes.set("demo", "the demo suite is in " + folder + " (to start it again: " +
                                             qx::demo::restartCommand(folder) + ")");
    return true;
}

// Runs the program on the terminal it has taken, which is given back on
// every way out; the exit status.
int runOnTerminal(qx::RealPlatform& real, qx::Terminal& terminal) {
    qx::TerminalGuard guard(terminal);
    qx::AppContext app(real.platform());
    try {
        qx::startUp(app);
    } catch (const qx::ProgramEnd& end) {
        return end.exitStatus; // the guard shows the last screen, or clears it
    } catch (const qx::Failure&) {
        // A failure during the run-time error report itself: nothing is trapped any more.
        return StatusFailedInReport;
    } catch (...) {
        return StatusInternalError;
    }
    return StatusInternalError; // startUp ends only by a ProgramEnd
}

} // namespace

int main(int argc, char** argv) {
    std::set_terminate(qx::endWithInternalError);
    // The lines told before the terminal is taken are in the user's characters too.
    std::setlocale(LC_CTYPE, "");
    const Request request = handleArguments(argc, argv);
    if (request.status)
        return *request.status;
    // A printout's characters that we cannot make are refused before the
    // terminal is taken, not found out on paper.
    if (std::string refused = qx::printCharsetRefusal(std::getenv(qx::PrintCharsetVariable)); !refused.empty()) {
        tellUser(refused);
        return StatusUsage;
    }
    qx::RealPlatform real;
    qx::Terminal& terminal = real.terminal();
    if (qx::TerminalRefusal refusal = terminal.start(); refusal != qx::TerminalRefusal::None) {
        const char* term = std::getenv("TERM");
        std::string message = qx::printableLine(qx::refusalMessage(refusal, term ? term : ""));
        message += '\n';
        std::fputs(message.c_str(), stderr);
        return StatusNoTerminal;
    }
    if (request.demo && !startDemo(real, *request.demo))
        return StatusNoDemoCopy;
    // Where no file of a suite lies, the end says so, with the demo step.
    if (!qx::demo::suiteFilesHere())
        real.platform().endNotes.set("suite", qx::demo::missingSuiteNote());
    const int status = runOnTerminal(real, terminal);
    // The terminal is the user's again: what the program kept for now.
    for (const std::string& line : real.platform().endNotes.lines())
        std::fprintf(stderr, "qxstart: %s\n", line.c_str());
    return status;
}
