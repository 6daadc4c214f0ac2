// What an ending signal restores, and what it ends with the program.
//
// A signal whose default action ends the process (and the fatal ones) first
// puts the terminal and the tty modes back, ends a child process group that
// the program started (the printer spooler), and then ends the program with
// the signal's own status. The handlers only do async-signal-safe work.
#pragma once

#include <sys/types.h>

namespace qx {

// The process group of a child that must not outlive the program (the
// spooler of a printout); 0 when there is none. An ending signal sends it
// SIGTERM, then SIGKILL.
void setGroupToEndWithProgram(pid_t group);

} // namespace qx
