// qxstart: the start-up program of the QUORVEX suite. Takes the terminal,
// runs the program, and turns the way it ended into the exit status.
#include "frame/app_context.h"
#include "platform/posix/real_platform.h"
#include "platform/posix/terminal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int StatusNoTerminal = 1;
constexpr int StatusFailedInReport = 2;
constexpr int StatusInternalError = 3;

} // namespace

int main() {
    qx::RealPlatform real;
    qx::Terminal& terminal = real.terminal();
    if (qx::TerminalRefusal refusal = terminal.start(); refusal != qx::TerminalRefusal::None) {
        const char* term = std::getenv("TERM");
        std::string message = qx::refusalMessage(refusal, term ? term : "");
        message += '\n';
        std::fputs(message.c_str(), stderr);
        return StatusNoTerminal;
    }
    qx::TerminalGuard guard(terminal);
    qx::AppContext app(real.platform());
    try {
        qx::startUp(app);
    } catch (const qx::ProgramEnd& end) {
        return end.exitStatus; // the guard shows the last screen, or clears it
    } catch (const qx::Failure&) {
        // A failure during the run-time error report itself: nothing is trapped any more.
        return StatusFailedInReport;
    } catch (...) {
        return StatusInternalError;
    }
}
