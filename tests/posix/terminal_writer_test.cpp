// Writing to a terminal that takes its bytes slowly: a non-blocking one
// takes part of a write and refuses the rest for a while, and a signal may
// cut the wait; every byte must arrive once, in order.
#include "platform/posix/terminal_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <pthread.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace qx {
namespace {

TEST(TerminalWriter, APartialWriteGoesOnWhereItStopped) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::fcntl(ends[1], F_SETPIPE_SZ, 4096); // the smallest: many partial writes
    ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    std::string bytes;
    for (int i = 0; bytes.size() < 200000; ++i)
        bytes += std::to_string(i) + ' ';

    std::string received;
    std::thread reader([&] {
        char buffer[1500];
        for (;;) {
            const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
            if (got <= 0)
                return;
            received.append(buffer, static_cast<std::size_t>(got));
            std::this_thread::sleep_for(std::chrono::microseconds(200)); // slower than the writer
        }
    });
    EXPECT_TRUE(writeToTerminal(ends[1], bytes));
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);
    EXPECT_EQ(received.size(), bytes.size());
    EXPECT_TRUE(received == bytes) << "the bytes arrived changed";
}

TEST(TerminalWriter, ATerminalThatTakesNothingIsGivenUpAtTheDeadline) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    const std::string bytes(1 << 20, 'x'); // more than the pipe holds; nobody reads
    const long start = monotonicMilliseconds();
    EXPECT_FALSE(writeToTerminal(ends[1], bytes, start + 50));
    EXPECT_GE(monotonicMilliseconds(), start + 50); // it waited for the terminal first
    ::close(ends[1]);
    ::close(ends[0]);
}

void noteSignal(int) {}

bool waitsInPpoll(pid_t thread) {
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long now = -1;
    return in >> now && now == SYS_ppoll;
}

// A signal let through in the wait for the terminal cuts it: the writer
// returns so that its caller can act on the signal, with every byte not
// yet written still to come, and goes on from there when asked again.
TEST(TerminalWriter, ASignalInTheWaitReturnsWithTheRestStillToWrite) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
    ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    std::string bytes;
    for (int i = 0; bytes.size() < 100000; ++i)
        bytes += std::to_string(i) + ' ';

    struct sigaction action {}, before {};
    action.sa_handler = noteSignal;
    ::sigaction(SIGUSR1, &action, &before);
    sigset_t usr1, held;
    ::sigemptyset(&usr1);
    ::sigaddset(&usr1, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &usr1, &held); // through only in the waits
    sigset_t waitMask = held;
    ::sigdelset(&waitMask, SIGUSR1);

    const pid_t writer = static_cast<pid_t>(::gettid());
    const pthread_t writerThread = ::pthread_self();
    std::thread signaller([&] {
        while (!waitsInPpoll(writer)) // the pipe is full, nobody reads
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::pthread_kill(writerThread, SIGUSR1);
    });
    WriteProgress progress{bytes.data(), bytes.size()};
    // A deadline only so that a writer that waits on through the signal fails the test.
    const Written first = writeToTerminal(ends[1], progress, monotonicMilliseconds() + 5000, &waitMask);
    signaller.join();
    EXPECT_EQ(first, Written::Interrupted);
    const std::size_t written = bytes.size() - progress.left;
    EXPECT_GT(progress.left, 0u);
    EXPECT_EQ(progress.data, bytes.data() + written);

    std::string received;
    std::thread reader([&] {
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(ends[0], buffer, sizeof buffer)) > 0)
            received.append(buffer, static_cast<std::size_t>(got));
    });
    EXPECT_EQ(writeToTerminal(ends[1], progress, NoDeadline, &waitMask), Written::Whole);
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);
    ::pthread_sigmask(SIG_SETMASK, &held, nullptr);
    ::sigaction(SIGUSR1, &before, nullptr);
    EXPECT_EQ(received.size(), bytes.size());
    EXPECT_TRUE(received == bytes) << "bytes lost or repeated around the signal";
}

} // namespace
} // namespace qx
