// A program that takes the terminal as qxstart does, with qxstart's end for
// std::terminate: it shows a line of its own, waits for a key, and then
// ends by std::terminate, as a broken noexcept would end qxstart.
#include "internal_error.h"
#include "platform/posix/real_platform.h"
#include "platform/posix/real_terminal.h"

#include <exception>

int main() {
    std::set_terminate(qx::endWithInternalError);
    qx::RealPlatform real;
    if (real.terminal().start() != qx::TerminalRefusal::None)
        return 1;
    real.platform().screen.moveCursor(3, 1);
    real.platform().screen.write("Any key ends by terminate.");
    real.terminal().waitForKey();
    std::terminate();
}
