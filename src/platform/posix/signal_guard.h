// What a signal restores, and what it ends with the program.
//
// Every signal whose default action ends the process (the fatal ones among
// them) first tells the printer spooler's leader to end the spooler, puts
// the terminal and the tty modes back and clears the screen in the
// terminal's own colours, and then ends the program with the signal's own
// status. A stop (SIGTSTP) gives the terminal back until the
// program continues; a continue or a resize is told to the key loop, which
// repaints. Signals that were ignored when the program started stay ignored,
// and SIGXFSZ is ignored while the program runs: a file-size limit then makes
// the write fail (EFBIG, told as a full disk) instead of killing the program
// in the middle of it.
//
// The handlers do only async-signal-safe work, with every signal blocked:
// they write prepared bytes, never waiting more than a moment for a terminal
// that takes no output, set the saved tty modes, and wake the key loop
// through a pipe.
#pragma once

#include <csignal>
#include <string_view>
#include <sys/types.h>
#include <termios.h>

namespace qx {

// The dispositions and the signal mask the program was started with are
// recorded before main runs. A program started from here (the Master Menu, a
// spooler's shell) gets them back, as an exec by our caller would have given
// them: what was ignored stays ignored, the mask stays as it was, and every
// handler of ours is the default again.
void putBackStartupSignals();
// The two halves of it, for a child that keeps every signal blocked a while.
void putBackStartupDispositions();
const sigset_t& startupSignalMask();
// Records the current state as the start-up state (for a test that set it up first).
void recordStartupSignals();

// The leader of a spooler that must not outlive the program; 0 when there is
// none. An ending signal sends it SIGTERM (and SIGCONT, should it be
// stopped), on which it ends its group.
void setGroupToEndWithProgram(pid_t group);

// Installs the handlers for a terminal on `terminalFd` whose modes were
// `saved` before the program set them and are `running` while it runs.
void installSignalHandlers(int terminalFd, const termios& saved, const termios& running);
// Puts back the dispositions found at installation.
void removeSignalHandlers();

// What a handler sends before the program ends (`ending`: the screen
// cleared) or stops (`stopping`: the screen kept), and what it sends when
// the program continues after a stop (`continuing`).
void setSignalBytes(std::string_view ending, std::string_view stopping, std::string_view continuing);

// Readable when a signal wants the key loop's attention.
int signalWakeFd();

struct SignalEvents {
    bool resized = false;   // the window changed its size
    bool continued = false; // the program ran on after a stop: repaint all
    bool any() const { return resized || continued; }
};
// Collects what the signals told since the last call (and empties the wake pipe).
SignalEvents collectSignalEvents();
bool signalEventsPending();

// Ends the program as that signal would, with the terminal given back first:
// for a terminal that has gone away (a hang-up seen as the end of input).
[[noreturn]] void endAsBySignal(int signal);

} // namespace qx
