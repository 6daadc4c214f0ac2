// What a signal restores, and what it ends with the program.
//
// Every signal whose default action ends the process (the fatal ones among
// them) first tells the printer spooler's leader to end the spooler, puts
// the terminal and the tty modes back and clears the screen in the
// terminal's own colours, and then ends the program with the signal's own
// status. A stop (SIGTSTP) gives the terminal back until the program
// continues; a continue or a resize is told to the key loop, which repaints.
// A stop that cannot happen (the kernel discards it in an orphaned process
// group: the first process of a terminal) changes nothing. In the background
// (continued by `bg`) the program neither writes nor touches the tty's modes;
// once it is in the foreground again, it takes the terminal and repaints.
// Signals that were ignored when the program started stay ignored, and
// SIGXFSZ is ignored while the program runs: a file-size limit then makes
// the write fail (EFBIG, told as a full disk) instead of killing the program
// in the middle of it.
//
// The handlers do only async-signal-safe work, with every signal blocked:
// they write prepared bytes, never waiting more than a moment for a terminal
// that takes no output, set the saved tty modes, and wake the key loop
// through a pipe. The program's own frames are written with the signals
// held, so that a handler's bytes never land inside one.
#pragma once

#include "platform/posix/signal_dispositions.h"

#include <csignal>
#include <string_view>
#include <sys/types.h>
#include <termios.h>

namespace qx {

// The leader of a spooler that must not outlive the program; 0 when there is
// none. An ending signal sends it SIGTERM (and SIGCONT, should it be
// stopped), on which it ends its group.
void setGroupToEndWithProgram(pid_t group);

// Keeps the signals of the handlers waiting while the terminal changes
// hands: between setting the program's modes and installing the handlers, and
// between giving the modes back and removing them, no signal finds the one
// without the other. SIGTTOU and SIGTTIN are not held: in the background the
// program must stop on them rather than take the tty's modes.
// installSignalHandlers lets them through again; after removeSignalHandlers
// they wait until the program ends or takes the terminal again (a Ctrl-C
// typed once the modes are given back does not end a program that is ending).
void holdSignals();

// Installs the handlers for a terminal read on `inputFd` (its modes were
// `saved` before the program set them and are `running` while it runs) and
// written on `outputFd`, and lets the held signals through.
void installSignalHandlers(int inputFd, int outputFd, const termios& saved, const termios& running);
// Puts back the dispositions found at installation; the signals stay held.
void removeSignalHandlers();

// Whether the terminal shows the program: its modes are set (not given back
// for a stop), and the program's process group is the terminal's foreground
// group. Otherwise nothing may be written, and the next frame is a repaint.
bool terminalIsOurs();
// Whether the modes are the program's (they are not after a stop until the
// program is in the foreground again).
bool terminalModesTaken();
// Takes the terminal when the program, given it back for a stop, is the
// foreground group again: a shell's `fg` sends no SIGCONT to a job that runs
// in the background. True when it did; the key loop then repaints.
bool takeTerminalIfInForeground();

// Writes a frame of the program with the signals held: a handler that comes
// while the terminal is slow to take it sends the frame's rest before its
// own bytes. Waits as long as the terminal takes to take the bytes; false
// when it has gone.
bool writeFrame(int fd, std::string_view bytes);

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

// Gives the terminal back as an ending signal does (the spooler told to end,
// the screen cleared, the tty's modes restored), with every signal blocked
// from now on: for a program about to end in a way nothing can catch, so
// that a last line written after it stays on the screen.
void giveBackTerminalForGood();

} // namespace qx
