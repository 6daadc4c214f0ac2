// The one way bytes go to the terminal, for the presenter and for the
// signal handlers alike.
//
// A write may take only part of the bytes, and a non-blocking terminal may
// take none for a while: the writer goes on where it stopped and waits for
// the terminal with ppoll, up to a deadline or as long as it takes. It calls
// only async-signal-safe functions, so a handler can use it.
#pragma once

#include "platform/posix/monotonic_clock.h"

#include <csignal>
#include <cstddef>
#include <string_view>

namespace qx {

inline constexpr long NoDeadline = -1;

// How far a write has gone. A signal handler may read it, and finish the
// write itself.
struct WriteProgress {
    const char* volatile data;
    volatile std::size_t left;
};

enum class Written {
    Whole,       // every byte went (or someone else sent the rest)
    Gone,        // the terminal has gone: an error other than EAGAIN/EINTR
    Late,        // the deadline passed while the terminal took nothing
    Interrupted, // a signal came in a wait run with `waitMask`
};

// Writes the bytes to a non-blocking descriptor, keeping the progress up to
// date after every write. Where `waitMask` is given, the waits for the
// terminal run with that signal mask (signals blocked around the writes come
// through there, and only there), and a wait that a signal cuts returns, so
// that the caller acts on the signal before it goes on.
Written writeToTerminal(int fd, WriteProgress& progress, long deadline, const sigset_t* waitMask = nullptr);
inline bool writeToTerminal(int fd, const char* data, std::size_t length, long deadline = NoDeadline) {
    WriteProgress progress{data, length};
    return writeToTerminal(fd, progress, deadline) == Written::Whole;
}
inline bool writeToTerminal(int fd, std::string_view bytes, long deadline = NoDeadline) {
    return writeToTerminal(fd, bytes.data(), bytes.size(), deadline);
}

} // namespace qx
