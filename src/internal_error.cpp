// The end by std::terminate. The abort that follows would give the
// terminal back too, but only after the line: its clearing of the screen
// would wipe it. So the terminal is given back here first, and the abort's
// handler finds nothing left to do but end.
#include "internal_error.h"

#include "platform/posix/signal_guard.h"

#include <cstdlib>
#include <unistd.h>

namespace qx {

void endWithInternalError() noexcept {
    giveBackTerminalForGood();
    constexpr char Message[] = "qxstart: internal error: terminate called\n";
    [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, Message, sizeof Message - 1);
    std::abort();
}

} // namespace qx
