// An end by std::terminate (a broken noexcept, a throw during unwinding):
// the terminal is given back first, so that the one line that says so is
// not wiped by the clearing of the screen, and the abort's own handler does
// not clear it again.
#include "given_back.h"
#include "pty_session.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace qx::e2e {
namespace {

TEST(InternalErrorE2e, TheLineStandsOnTheGivenBackTerminal) {
    SessionOptions options;
    options.program = QX_TERMINATING;
    PtySession s(options);
    s.start();
    ASSERT_TRUE(s.waitForText("Any key ends by terminate.")) << s.dump();
    s.send("x");
    std::optional<ExitStatus> status = s.waitForExit();
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->exited);
    EXPECT_EQ(status->code, SIGABRT);
    EXPECT_EQ(s.dump(), "qxstart: internal error: terminate called\n" + std::string(24, '\n'));
    EXPECT_EQ(s.cursor().row, 2);
    EXPECT_EQ(s.cursor().column, 1);
    EXPECT_TRUE(terminalGivenBack(s));
}

} // namespace
} // namespace qx::e2e
