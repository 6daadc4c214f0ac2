#include "platform/posix/real_platform.h"

#include "platform/posix/posix_files.h"
#include "platform/posix/system_clock.h"
#include "platform/posix/terminal.h"

namespace qx {

namespace {

// Stand-ins until the printer target and the program starter are written:
// printing reports a device fault, and the Master Menu is never found.
class NoPrinter : public PrinterDevice {
  public:
    std::unique_ptr<PrinterChannel> open(ErrorLocation where) override {
        throw Failure{ErrorCode::DeviceFault, where};
    }
};

class NoProgramStarter : public ProgramStarter {
  public:
    void startInPlace(std::string_view, ErrorLocation where) override {
        throw Failure{ErrorCode::FileNotFound, where};
    }
};

} // namespace

struct RealPlatform::Parts {
    TextScreen screen;
    Terminal terminal{screen};
    PosixFiles files;
    NoPrinter printer;
    SystemClock clock;
    NoProgramStarter programs;
    Platform platform{screen, terminal, terminal, files, printer, clock, programs};
};

RealPlatform::RealPlatform() : parts_(std::make_unique<Parts>()) {}
RealPlatform::~RealPlatform() = default;

Platform& RealPlatform::platform() { return parts_->platform; }
Terminal& RealPlatform::terminal() { return parts_->terminal; }

} // namespace qx
