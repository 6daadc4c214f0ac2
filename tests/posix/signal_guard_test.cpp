// The signal guard: what its handlers block, what it leaves ignored, and a
// frame cut by a signal. Each case runs in a child, whose signals it may
// change freely.
#include "child_process.h"

#include "platform/posix/signal_guard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace qx::testing {
namespace {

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

// The child's side: the terminal raw and full, the count of the bytes that
// filled it told through the pipe, then the frame written under the handlers.
[[noreturn]] void writeFrameIntoAFullTerminal(const std::string& slaveName, const std::string& frame, int told) {
    const int slave = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    termios modes{};
    ::tcgetattr(slave, &modes);
    ::cfmakeraw(&modes);
    ::tcsetattr(slave, TCSANOW, &modes);
    installSignalHandlers(slave, slave, modes, modes);
    setSignalBytes("<END>", "<STOP>", "<CONTINUE>");
    // The terminal full, so that the frame goes out as it is read.
    const int flags = ::fcntl(slave, F_GETFL);
    ::fcntl(slave, F_SETFL, flags | O_NONBLOCK);
    std::size_t filled = 0;
    while (::write(slave, "f", 1) == 1)
        ++filled;
    ::fcntl(slave, F_SETFL, flags);
    const std::string count = std::to_string(filled) + "\n";
    [[maybe_unused]] ssize_t ignored = ::write(told, count.data(), count.size());
    writeFrame(slave, frame);
    ::_exit(0); // not reached: the signal ends the child on the way
}

// A signal that comes while a frame is on its way to a slow terminal: the
// handler's bytes follow the whole frame, never the middle of a sequence.
TEST(SignalGuard, AnEndingSignalDuringAFramesWriteSendsTheFrameWholeBeforeItsBytes) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slaveName = ::ptsname(master);
    std::string frame;
    while (frame.size() < 40000)
        frame += "\x1b[38;5;123mX";
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        writeFrameIntoAFullTerminal(slaveName, frame, told[1]);
    ::close(told[1]);
    std::string count;
    char c = 0;
    while (::read(told[0], &c, 1) == 1 && c != '\n')
        count += c;
    ::close(told[0]);
    ASSERT_FALSE(count.empty());
    const std::size_t filled = std::stoul(count);

    std::string received;
    bool signalled = false;
    char buffer[4096];
    for (;;) {
        // Signalled once a part of the frame has come: the write is under way.
        if (!signalled && received.size() > filled + 100) {
            ::kill(child, SIGTERM);
            signalled = true;
        }
        pollfd entry{master, POLLIN, 0};
        if (::poll(&entry, 1, 5000) <= 0)
            break;
        const ssize_t got = ::read(master, buffer, signalled ? sizeof buffer : 512);
        if (got <= 0)
            break; // EIO: the child has ended, its side closed
        received.append(buffer, static_cast<std::size_t>(got));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(master);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    ASSERT_GE(received.size(), filled);
    EXPECT_EQ(received.substr(0, filled), std::string(filled, 'f'));
    const std::string after = received.substr(filled);
    EXPECT_EQ(after.size(), frame.size() + 5);
    EXPECT_TRUE(after == frame + "<END>") << "ends with " << after.substr(after.size() - std::min<std::size_t>(after.size(), 40));
}

} // namespace
} // namespace qx::testing
