#include "platform/posix/terminal_writer.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace qx {

bool writeToTerminal(int fd, const char* data, std::size_t length, long deadline) {
    while (length > 0) {
        const ssize_t put = ::write(fd, data, length);
        if (put > 0) {
            data += put;
            length -= static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        if (put == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return false; // the terminal has gone; the keyboard will tell
        int wait = -1;
        if (deadline != NoDeadline) {
            const long left = deadline - monotonicMilliseconds();
            if (left <= 0)
                return false;
            wait = static_cast<int>(left);
        }
        pollfd entry{fd, POLLOUT, 0};
        if (::poll(&entry, 1, wait) < 0 && errno != EINTR)
            return false;
    }
    return true;
}

} // namespace qx
