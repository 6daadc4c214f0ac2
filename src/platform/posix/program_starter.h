// Starting the Master Menu program in place of this one: the terminal is
// given back, the signal dispositions and mask go back to what the program
// was started with (what was ignored stays ignored, as exec keeps it), and
// the file of the current directory is executed directly, with no shell
// and no search of the PATH. An exec that fails takes the terminal again,
// repaints it and throws.
//
// The end notes are this program's last words before the next one paints
// its screen: written on lines of their own once the terminal is given
// back, and on a terminal scrolled up into its scrollback, where the next
// program's screen does not cover them.
#pragma once

#include "platform/platform.h"

#include <string>
#include <vector>

namespace qx {

class Terminal;

class ExecProgramStarter : public ProgramStarter {
  public:
    ExecProgramStarter(Terminal& terminal, const EndNotes& notes) : terminal_(terminal), notes_(notes) {}
    void checkStartable(std::string_view fileName, ErrorLocation where) override;
    void startInPlace(std::string_view fileName, ErrorLocation where) override;

  private:
    Terminal& terminal_;
    const EndNotes& notes_;
};

// The bytes that leave the end notes before a hand-over: each line after the
// program's name, the first on a line of its own; on a terminal (`rows` > 0,
// its window's height) followed by the line ends that scroll the last note
// just above the window. Empty when there is no note.
std::string notesBeforeHandOver(const std::vector<std::string>& lines, int rows);

// The ErrorCode of a failed exec: a drive that is not there is DiskNotReady,
// a file that is gone FileNotFound, one that cannot run PathFileAccessError.
ErrorCode execFailureCode(int error);

} // namespace qx
