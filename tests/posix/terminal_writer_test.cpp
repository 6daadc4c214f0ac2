// Writing to a terminal that takes its bytes slowly: a non-blocking one
// takes part of a write and refuses the rest for a while; every byte must
// arrive once, in order.
#include "platform/posix/terminal_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <string>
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

} // namespace
} // namespace qx
