// The printer "LPT1:" on this system: the target named by the environment
// variable QX_PRINTER, either a file or device path (appended to) or, after
// a "|", a spooler command run through /bin/sh -c. Unset, it is `lp -s` when
// lp is on the search path, else the file LPT1.PRN in the current directory.
//
// The target is reached only when the first byte is sent, so a printer that
// cannot be reached shows as a printer fault of the printout, like a printer
// that is switched off. ENOSPC is out of paper, a write that makes no
// progress within the time-out a device time-out, anything else (EIO, EPIPE,
// a path that cannot be opened, a spooler that cannot start or exits with a
// failure) a device fault. The spooler's exit status is read at close, where
// its fault is reported as well.
//
// While a write or the close waits for the printer, the channel's wait hook
// is asked every PrinterWaitSlice; the time it takes does not count towards
// the time-out.
//
// A spooler's command runs in a session and process group of its own, with
// no terminal, below a small leader process of ours, and gets the signal
// dispositions and mask that the program was started with (SIGCHLD at its
// default). Nothing of that group outlives its printout or the program: the
// leader ends the group (SIGTERM, then SIGKILL after a grace) once the
// command has ended, when it is told to (the printout given up, the printer
// timed out, the channel dropped without close, an ending signal), and when
// the program dies however it dies (the leader's parent-death signal). A
// process that leaves the group is beyond it. While a spooler runs, SIGCHLD
// is at its default in the program too, so that its status is never lost;
// a status that cannot be read is a device fault.
#pragma once

#include "platform/platform.h"

#include <chrono>
#include <memory>
#include <string>

namespace qx {

struct PrinterRoute {
    enum class Kind { Path, Command };
    Kind kind = Kind::Path;
    std::string target; // the path, or the shell command of the spooler
    friend bool operator==(const PrinterRoute&, const PrinterRoute&) = default;
};

inline constexpr const char* PrinterVariable = "QX_PRINTER";
inline constexpr const char* FallbackPrinterFile = "LPT1.PRN";
inline constexpr const char* DefaultSpooler = "lp -s";

// The route for a QX_PRINTER value (null or empty when unset) and a PATH value.
PrinterRoute choosePrinterRoute(const char* setting, const char* searchPath);

// A channel to the route; nothing is opened or started before the first write.
std::unique_ptr<PrinterChannel> openPrinterRoute(PrinterRoute route,
                                                 std::chrono::milliseconds writeTimeout);

class PrinterTarget : public PrinterDevice {
  public:
    static constexpr std::chrono::milliseconds DefaultWriteTimeout{20000};

    explicit PrinterTarget(std::chrono::milliseconds writeTimeout = DefaultWriteTimeout)
        : writeTimeout_(writeTimeout) {}
    // Reads QX_PRINTER and PATH afresh for every printout.
    std::unique_ptr<PrinterChannel> open(ErrorLocation where) override;

  private:
    std::chrono::milliseconds writeTimeout_;
};

} // namespace qx
