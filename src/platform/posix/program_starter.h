// Starting the Master Menu program in place of this one: the terminal is
// given back, the signal dispositions and mask go back to what the program
// was started with (what was ignored stays ignored, as exec keeps it), and
// the file of the current directory is executed directly, with no shell
// and no search of the PATH. An exec that fails takes the terminal again,
// repaints it and throws.
#pragma once

#include "platform/platform.h"

namespace qx {

class Terminal;

class ExecProgramStarter : public ProgramStarter {
  public:
    explicit ExecProgramStarter(Terminal& terminal) : terminal_(terminal) {}
    void checkStartable(std::string_view fileName, ErrorLocation where) override;
    void startInPlace(std::string_view fileName, ErrorLocation where) override;

  private:
    Terminal& terminal_;
};

// The ErrorCode of a failed exec: a drive that is not there is DiskNotReady,
// a file that is gone FileNotFound, one that cannot run PathFileAccessError.
ErrorCode execFailureCode(int error);

} // namespace qx
