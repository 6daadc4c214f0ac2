// Puts the tty into the program's raw mode and reads its bytes, handing
// them to the key decoder; tty_input.h describes the modes.
#include "platform/posix/tty_input.h"

#include "platform/posix/signal_guard.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <unistd.h>

namespace qx {

namespace {

constexpr tcflag_t InputOff = IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON;
constexpr tcflag_t OutputOff = OPOST;
constexpr tcflag_t LocalOff = ECHO | ECHONL | ICANON | ISIG | IEXTEN;
constexpr tcflag_t ControlOff = CSIZE | PARENB;

// tcsetattr succeeds when it made any one of the changes asked for, so the
// modes are read back: true when the tty took every one of the program's.
bool takenWhole(const termios& now) {
    return (now.c_iflag & InputOff) == 0 && (now.c_oflag & OutputOff) == 0 && (now.c_lflag & LocalOff) == 0 &&
           (now.c_cflag & ControlOff) == CS8 && now.c_cc[VMIN] == 1 && now.c_cc[VTIME] == 0;
}

} // namespace

bool TtyInput::prepareProgramModes() {
    if (::tcgetattr(fd_, &saved_) != 0)
        return false;
    program_ = saved_;
    program_.c_iflag &= ~InputOff;
    program_.c_oflag &= ~OutputOff;
    program_.c_lflag &= ~LocalOff;
    program_.c_cflag &= ~ControlOff;
    program_.c_cflag |= CS8;
    program_.c_cc[VMIN] = 1;
    program_.c_cc[VTIME] = 0;
    haveModes_ = true;
    return true;
}

bool TtyInput::setProgramModes() {
    if (!prepareProgramModes() || ::tcsetattr(fd_, TCSANOW, &program_) != 0)
        return false;
    termios now{};
    return ::tcgetattr(fd_, &now) == 0 && takenWhole(now);
}

void TtyInput::giveBackModes() {
    if (haveModes_)
        ::tcsetattr(fd_, TCSANOW, &saved_);
}

// A shell's `fg` sends no SIGCONT to a job that is running, so a program
// continued in the background (after a stop, or started there) must be
// stopped to hear it. The program waits for a key so: it reads no bytes,
// which takes none of the shell's keys, and in the background the kernel
// stops it on that read (SIGTTIN) until the `fg` that continues it
// (SIGCONT). Returns false where the kernel does not stop it: SIGTTIN
// ignored or blocked, an orphaned process group (the read fails with EIO),
// or a keyboard that is not the terminal whose foreground counts (the read
// succeeds, but the terminal is not ours). Returns true when the key loop
// has something to act on: a signal (the SIGCONT among them) or the
// terminal taken again.
bool TtyInput::awaitForegroundStopped() {
    char none = 0;
    const ssize_t got = ::read(fd_, &none, 0);
    if (got < 0)
        return errno == EINTR;
    return takeTerminalIfInForeground();
}

TtyInput::Read TtyInput::readBytes(int timeoutMilliseconds) {
    // While the terminal is given back its keys are the shell's: reading them
    // would stop the program or take them from the shell. So where the kernel
    // cannot stop the program, and in a wait that has its own end (the Esc
    // delay, a look between printed lines), the program only looks every so
    // often whether it is in the foreground again.
    constexpr int ForegroundLookMilliseconds = 100;
    const bool givenBack = terminalAwaitsForeground();
    if (givenBack && timeoutMilliseconds < 0 && awaitForegroundStopped())
        return Read::Signal;
    if (givenBack && (timeoutMilliseconds < 0 || timeoutMilliseconds > ForegroundLookMilliseconds))
        timeoutMilliseconds = ForegroundLookMilliseconds;
    const int wake = signalWakeFd();
    pollfd fds[2] = {{givenBack ? -1 : fd_, POLLIN, 0}, {wake, POLLIN, 0}};
    const int ready = ::poll(fds, wake >= 0 ? 2 : 1, timeoutMilliseconds);
    if (ready < 0)
        return errno == EINTR ? Read::Signal : Read::Nothing;
    if (ready == 0)
        return givenBack && takeTerminalIfInForeground() ? Read::Signal : Read::Nothing;
    if (wake >= 0 && (fds[1].revents & POLLIN))
        return Read::Signal;
    // A descriptor that is no longer open (POLLNVAL) means the terminal has
    // gone too: poll would answer at once for ever, so the read is made, and
    // it fails.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
        char bytes[1024];
        const ssize_t got = ::read(fd_, bytes, sizeof bytes);
        if (got > 0) {
            pending_.append(bytes, static_cast<std::size_t>(got));
            return Read::Bytes;
        }
        if (got == 0 || (errno != EINTR && errno != EAGAIN))
            endAsBySignal(SIGHUP); // the terminal has gone
    }
    return Read::Nothing;
}

TtyInput::Input TtyInput::next(bool wait) {
    bool looked = false;
    for (;;) {
        // A signal that came with the bytes (a resize as a key is typed) is
        // dealt with first: the key belongs to the window as it is now.
        if (signalEventsPending())
            return {Event::Signal, NoKeyCode};
        if (!pending_.empty()) {
            DecodedKey decoded = decodeKey(pending_, InputState::MayContinue, keys_);
            if (decoded.consumed == 0) {
                // The rest of a sequence may still be on its way; give it the Esc delay.
                Read more = readBytes(escDelay_);
                if (more == Read::Signal)
                    return {Event::Signal, NoKeyCode};
                if (more == Read::Bytes)
                    continue;
                decoded = decodeKey(pending_, InputState::Paused, keys_);
            }
            pending_.erase(0, decoded.consumed);
            if (decoded.key != NoKeyCode)
                return {Event::Key, decoded.key};
            continue;
        }
        if (!wait && looked)
            return {};
        Read got = readBytes(wait ? -1 : 0);
        looked = true;
        if (got == Read::Signal)
            return {Event::Signal, NoKeyCode};
        if (got == Read::Nothing && !wait)
            return {};
    }
}

} // namespace qx
