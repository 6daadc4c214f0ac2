// What a program started from here gets back: the dispositions and the mask
// this one was started with, whatever its handlers changed. The case runs in
// a child, whose signals it may change freely.
#include "child_process.h"

#include "platform/posix/signal_guard.h"

#include <gtest/gtest.h>

#include <csignal>
#include <termios.h>
#include <utility>

namespace qx::testing {
namespace {

TEST(SignalDispositions, ASignalOfTheProgramGoesBackToWhatItWasStartedWith) {
    int status = runInChild([] {
        std::signal(SIGHUP, SIG_IGN);
        std::signal(SIGINT, SIG_IGN);
        sigset_t startMask;
        sigemptyset(&startMask);
        sigaddset(&startMask, SIGUSR1);
        sigprocmask(SIG_SETMASK, &startMask, nullptr);
        recordStartupSignals();
        termios modes{};
        installSignalHandlers({-1, -1, OutputDescription::Own, ModesNow::Taken, modes, modes});
        std::signal(SIGPIPE, SIG_IGN);
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, nullptr);

        putBackStartupSignals();
        const std::pair<int, void (*)(int)> expected[] = {
            {SIGHUP, SIG_IGN},  {SIGINT, SIG_IGN},  {SIGTERM, SIG_DFL}, {SIGPIPE, SIG_DFL},
            {SIGXFSZ, SIG_DFL}, {SIGTSTP, SIG_DFL}, {SIGCONT, SIG_DFL}, {SIGWINCH, SIG_DFL},
        };
        for (auto [signal, handler] : expected)
            if (handlerOf(signal) != handler)
                return 10 + signal;
        sigset_t now;
        sigprocmask(SIG_SETMASK, nullptr, &now);
        for (int signal = 1; signal < 32; ++signal)
            if (sigismember(&now, signal) != (signal == SIGUSR1))
                return 50 + signal;
        return 0;
    });
    EXPECT_EQ(status, 0);
}

} // namespace
} // namespace qx::testing
