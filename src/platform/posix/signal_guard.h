// What a signal restores, and what it ends with the program.
//
// Every signal whose default action ends the process (the fatal ones among
// them) first tells the printer spooler's leader to end the spooler, puts
// the terminal and the tty modes back and clears the screen in the
// terminal's own colours, and then ends the program with the signal's own
// status: by the signal itself, or by _exit(128 + signal) where the kernel
// drops it (the first process of a PID namespace, a container's init, gets
// no signal whose action is the default). A stop (SIGTSTP) gives the
// terminal back until the program continues; a continue or a resize is told
// to the key loop, which repaints. A stop that cannot happen (the kernel
// discards it in an orphaned process group: the first process of a
// terminal) changes nothing. In the background (continued by `bg`) the
// program neither writes nor touches the tty's modes; once it is in the
// foreground again, it takes the terminal and repaints. Signals that were
// ignored when the program started stay ignored, and SIGXFSZ is ignored
// while the program runs: a file-size limit then makes the write fail
// (EFBIG, told as a full disk) instead of killing the program in the middle
// of it.
//
// Only the ending handler acts itself, since the program may be in any wait
// when it comes (a lock, a spooler, a printer): it does async-signal-safe
// work with every signal blocked, writes prepared bytes without waiting more
// than a moment for a terminal that takes no output, and sets the saved tty
// modes. The other handlers only record the signal and wake the key loop;
// the key loop, or a frame's wait for the terminal, acts on it. Frames are
// written with the signals held but in those waits, so that a handler's
// bytes never land inside one.
//
// Frames go through a file description of the program's own, always
// non-blocking: the one of fds 0-2 is shared with the shell, and a flag
// set on it would outlive a program that is killed.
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

// Holds the signals that our handlers take, so that none comes while the
// terminal changes hands and finds the program's modes without the handlers,
// or the handlers without the modes. installSignalHandlers lets them through
// again; after removeSignalHandlers they wait until the program ends or
// takes the terminal again, so a signal sent once the modes are given back
// does not cut into a program that is ending. SIGTTOU and SIGTTIN are not
// held: in the background the program must stop on them rather than take
// the tty's modes.
void holdSignals();

// How the terminal is written: through a non-blocking description of the
// program's own, or (where the terminal cannot be opened again) through the
// one shared with the shell, made non-blocking only while the terminal is
// the program's and given its flags back whenever the terminal is given back.
enum class OutputDescription { Own, Shared };

// Whether the program's modes are set as the handlers are installed, or
// wait until the program is the terminal's foreground group (started in the
// background with SIGTTOU ignored, nothing stops it as it takes the modes).
enum class ModesNow { Taken, AwaitingForeground };

struct HandledTerminal {
    int inputFd = -1;  // the tty whose modes are set
    int outputFd = -1; // the tty written
    OutputDescription output = OutputDescription::Own;
    ModesNow modes = ModesNow::Taken;
    termios saved{};   // the modes before the program set its own
    termios running{}; // the program's
};

// Installs the handlers for that terminal and lets the held signals through.
void installSignalHandlers(const HandledTerminal& terminal);
// Puts back the dispositions found at installation (and a shared output's
// flags); the signals stay held.
void removeSignalHandlers();

// Whether the terminal shows the program: its modes are set (not given back
// for a stop), and the program's process group is the terminal's foreground
// group. Otherwise nothing may be written, and the next frame is a repaint.
bool terminalIsOurs();
// Whether the modes are the program's (they are not after a stop until the
// program is in the foreground again).
bool terminalModesTaken();
// Whether the terminal was given back for a stop and waits for the program
// to be in the foreground again; until then the keys are the shell's.
bool terminalAwaitsForeground();
// Takes the terminal when the program, given it back for a stop, is the
// foreground group again: a shell's `fg` sends no SIGCONT to a job that runs
// in the background. True when it did; the key loop then repaints.
bool takeTerminalIfInForeground();

// Writes a frame of the program to the installed output with the signals
// held, and waits as long as the terminal needs to take the bytes. The
// signals come through in those waits only: an ending signal there sends the
// rest of the frame before its own bytes, and a stop is made there at once,
// after the rest of the frame. False when the terminal has gone.
bool writeFrame(std::string_view bytes);

// What is sent before the program ends (`ending`: the screen cleared) or
// stops (`stopping`: the screen kept).
void setSignalBytes(std::string_view ending, std::string_view stopping);

// Readable when a signal wants the key loop's attention.
int signalWakeFd();

struct SignalEvents {
    bool resized = false;   // the window changed its size
    bool continued = false; // the program ran on after a stop: repaint all
    bool any() const { return resized || continued; }
};
// Collects what the signals told since the last call (and empties the wake
// pipe). A stop asked for is made here first: the terminal given back, the
// program stopped until continued, the terminal taken again when the program
// is in the foreground (then `continued`).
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
