// The one way bytes go to the terminal, for the presenter and for the
// signal handlers alike.
//
// A write may take only part of the bytes, and a non-blocking terminal may
// take none for a while: the writer goes on where it stopped and waits for
// the terminal with poll, up to a deadline or as long as it takes. It calls
// only async-signal-safe functions, so a handler can use it.
#pragma once

#include "platform/posix/monotonic_clock.h"

#include <cstddef>
#include <string_view>

namespace qx {

inline constexpr long NoDeadline = -1;

// Writes all of the bytes unless the terminal has gone (an error other than
// EAGAIN/EINTR) or the deadline (of monotonicMilliseconds) has passed while
// it took nothing; true when all of them went.
bool writeToTerminal(int fd, const char* data, std::size_t length, long deadline = NoDeadline);
inline bool writeToTerminal(int fd, std::string_view bytes, long deadline = NoDeadline) {
    return writeToTerminal(fd, bytes.data(), bytes.size(), deadline);
}

} // namespace qx
