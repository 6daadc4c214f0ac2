#include "platform/posix/real_platform.h"

#include "platform/posix/posix_files.h"
#include "platform/posix/program_starter.h"
#include "platform/posix/system_clock.h"
#include "platform/posix/terminal.h"

namespace qx {

namespace {

// Stand-in until the printer target is written: printing reports a device fault.
class NoPrinter : public PrinterDevice {
  public:
    std::unique_ptr<PrinterChannel> open(ErrorLocation where) override {
        throw Failure{ErrorCode::DeviceFault, where};
    }
};

} // namespace

struct RealPlatform::Parts {
    TextScreen screen;
    Terminal terminal{screen};
    PosixFiles files;
    NoPrinter printer;
    SystemClock clock;
    ExecProgramStarter programs{terminal};
    Platform platform{screen, terminal, terminal, files, printer, clock, programs};
};

RealPlatform::RealPlatform() : parts_(std::make_unique<Parts>()) {}
RealPlatform::~RealPlatform() = default;

Platform& RealPlatform::platform() { return parts_->platform; }
Terminal& RealPlatform::terminal() { return parts_->terminal; }

} // namespace qx
