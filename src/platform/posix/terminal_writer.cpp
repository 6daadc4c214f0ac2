// Writes bytes to the terminal until all are out or the deadline passes,
// coping with partial writes and a terminal that takes no more.
#include "platform/posix/terminal_writer.h"

#include <cerrno>
#include <ctime>
#include <poll.h>
#include <unistd.h>

namespace qx {

Written writeToTerminal(int fd, WriteProgress& progress, long deadline, const sigset_t* waitMask) {
    while (progress.left > 0) {
        const ssize_t put = ::write(fd, progress.data, progress.left);
        if (put > 0) {
            progress.data = progress.data + put;
            progress.left = progress.left - static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        if (put == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return Written::Gone; // the keyboard will tell
        timespec wait{};
        const timespec* limit = nullptr;
        if (deadline != NoDeadline) {
            const long left = deadline - monotonicMilliseconds();
            if (left <= 0)
                return Written::Late;
            wait = {left / 1000, (left % 1000) * 1000000L};
            limit = &wait;
        }
        pollfd entry{fd, POLLOUT, 0};
        if (::ppoll(&entry, 1, limit, waitMask) < 0) {
            if (errno != EINTR)
                return Written::Gone;
            if (waitMask != nullptr)
                return progress.left > 0 ? Written::Interrupted : Written::Whole;
        }
    }
    return Written::Whole;
}

} // namespace qx
