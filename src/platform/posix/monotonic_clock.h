// Milliseconds of the monotonic clock, for time-outs: async-signal-safe, so
// handlers and forked children may ask it too.
#pragma once

#include <ctime>

namespace qx {

inline long monotonicMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace qx
