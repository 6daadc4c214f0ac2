// The keyboard's descriptor when it is no longer there: the key loop must
// end the program as a hang-up does, not wait on it for ever.
#include "platform/posix/tty_input.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qx {
namespace {

TEST(TtyInput, AKeyboardDescriptorThatIsClosedEndsTheProgramAsAHangUp) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int ends[2];
        if (::pipe(ends) != 0)
            ::_exit(2);
        ::close(ends[0]); // poll answers POLLNVAL for it
        ::close(ends[1]);
        TtyInput input(ends[0]);
        input.next(true);
        ::_exit(0); // not reached
    }
    int status = 0;
    pid_t done = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the key loop still waits on a closed descriptor";
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << status;
}

} // namespace
} // namespace qx
