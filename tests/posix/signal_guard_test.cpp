// The signal guard's dispositions: what its handlers block, what it leaves
// ignored, and what a program started from here gets back. Each case runs
// in a child, whose signals it may change freely.
#include "child_process.h"

#include "platform/posix/signal_guard.h"

#include <gtest/gtest.h>

#include <csignal>

namespace qx::testing {
namespace {

void (*handlerOf(int signal))(int) {
    struct sigaction action {};
    ::sigaction(signal, nullptr, &action);
    return action.sa_handler;
}

bool maskIsFull(int signal) {
    struct sigaction action {};
    ::sigaction(signal, nullptr, &action);
    for (int other = 1; other < NSIG; ++other)
        if (other != SIGKILL && other != SIGSTOP && other != 32 && other != 33 &&
            !::sigismember(&action.sa_mask, other))
            return false;
    return true;
}

TEST(SignalGuard, HandlersRunWithEverySignalBlockedAndCallersIgnoresStay) {
    int status = runInChild([] {
        std::signal(SIGHUP, SIG_IGN); // as nohup starts us
        recordStartupSignals();
        termios modes{};
        installSignalHandlers(-1, -1, modes, modes);
        for (int signal : {SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGSEGV, SIGTSTP, SIGCONT, SIGWINCH})
            if (handlerOf(signal) == SIG_DFL || handlerOf(signal) == SIG_IGN || !maskIsFull(signal))
                return 10 + signal;
        if (handlerOf(SIGHUP) != SIG_IGN)
            return 2;
        // A file-size limit makes the write fail instead of ending the program.
        if (handlerOf(SIGXFSZ) != SIG_IGN)
            return 3;
        removeSignalHandlers();
        if (handlerOf(SIGXFSZ) != SIG_DFL || handlerOf(SIGTERM) != SIG_DFL)
            return 4;
        return 0;
    });
    EXPECT_EQ(status, 0);
}

TEST(SignalGuard, ASignalOfTheProgramGoesBackToWhatItWasStartedWith) {
    int status = runInChild([] {
        std::signal(SIGHUP, SIG_IGN);
        std::signal(SIGINT, SIG_IGN);
        sigset_t startMask;
        sigemptyset(&startMask);
        sigaddset(&startMask, SIGUSR1);
        sigprocmask(SIG_SETMASK, &startMask, nullptr);
        recordStartupSignals();
        termios modes{};
        installSignalHandlers(-1, -1, modes, modes);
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
