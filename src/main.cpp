// qxstart: the start-up program of the QUORVEX suite. Takes the terminal,
// runs the program, and turns the way it ended into the exit status.
#include "frame/app_context.h"
#include "platform/posix/real_platform.h"
#include "platform/posix/terminal.h"

#include <cstdio>

namespace {

constexpr int StatusNoTerminal = 1;
constexpr int StatusFailedInReport = 2;
constexpr int StatusInternalError = 3;

} // namespace

int main() {
    qx::RealPlatform real;
    qx::Terminal& terminal = real.terminal();
    if (!terminal.start()) {
        std::fputs("qxstart: needs a terminal that can place its cursor, known to terminfo by its "
                   "TERM name, of at least 80 x 25.\n",
                   stderr);
        return StatusNoTerminal;
    }
    qx::TerminalGuard guard(terminal);
    qx::AppContext app(real.platform());
    try {
        qx::startUp(app);
    } catch (const qx::ProgramEnd& end) {
        terminal.present(); // the last screen, e.g. the cleared one of the return to DOS
        return end.exitStatus;
    } catch (const qx::Failure&) {
        // A failure during the run-time error report itself: nothing is trapped any more.
        terminal.present();
        return StatusFailedInReport;
    } catch (...) {
        return StatusInternalError;
    }
}
