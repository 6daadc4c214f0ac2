// Builds the real platform from its parts and hands each interface of
// platform.h to the program.
#include "platform/posix/real_platform.h"

#include "platform/posix/posix_files.h"
#include "platform/posix/printer_target.h"
#include "platform/posix/program_starter.h"
#include "platform/posix/system_clock.h"
#include "platform/posix/real_terminal.h"

namespace qx {

struct RealPlatform::Parts {
    TextScreen screen;
    Terminal terminal{screen};
    PosixFiles files;
    EndNotes endNotes;
    PrinterTarget printer{endNotes};
    SystemClock clock;
    ExecProgramStarter programs{terminal, endNotes};
    Platform platform{screen, terminal, terminal, files, printer, clock, programs, endNotes};
};

RealPlatform::RealPlatform() : parts_(std::make_unique<Parts>()) {}
// Defined here because unique_ptr can delete Parts only where it is complete.
RealPlatform::~RealPlatform() = default;

Platform& RealPlatform::platform() { return parts_->platform; }
Terminal& RealPlatform::terminal() { return parts_->terminal; }

} // namespace qx
