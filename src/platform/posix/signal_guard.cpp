// The signal handlers and what they may touch: prepared bytes, the saved
// and taken tty modes, the spooler's process group and the wake pipe.
//
// The bytes are kept in two buffers; a new set is written into the one not
// in use and then published, so a handler never reads a half-written one.
#include "platform/posix/signal_guard.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qx {

namespace {

struct SignalBytes {
    char ending[512];
    std::size_t endingLength = 0;
    char stopping[512];
    std::size_t stoppingLength = 0;
    char continuing[128];
    std::size_t continuingLength = 0;
};

std::array<SignalBytes, 2> bytes{};
std::atomic<int> bytesInUse{0};

int terminalFd = -1;
termios savedModes{};
termios takenModes{};
int wakePipe[2] = {-1, -1};
volatile std::sig_atomic_t resizedFlag = 0;
volatile std::sig_atomic_t continuedFlag = 0;
volatile pid_t groupToEnd = 0;
bool installed = false;

// The signals that the handlers take, and what was there before.
struct Taken {
    int signal;
    struct sigaction previous;
};
std::array<Taken, 64> taken{};
std::size_t takenCount = 0;

void writeAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        ssize_t put = ::write(fd, data, length);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return;
        data += put;
        length -= static_cast<std::size_t>(put);
    }
}

void wakeKeyLoop() {
    if (wakePipe[1] >= 0) {
        char byte = 1;
        [[maybe_unused]] ssize_t ignored = ::write(wakePipe[1], &byte, 1);
    }
}

enum class GivenBack { ForTheEnd, ForAStop };

void giveBackTerminal(GivenBack why) {
    if (terminalFd < 0)
        return;
    const SignalBytes& b = bytes[static_cast<std::size_t>(bytesInUse.load())];
    if (why == GivenBack::ForAStop)
        writeAll(terminalFd, b.stopping, b.stoppingLength);
    else
        writeAll(terminalFd, b.ending, b.endingLength);
    ::tcsetattr(terminalFd, TCSANOW, &savedModes);
}

void endSpooler() {
    if (pid_t group = groupToEnd; group > 0) {
        ::kill(-group, SIGTERM);
        ::kill(-group, SIGCONT); // a stopped group would not see the SIGTERM
    }
}

void setDisposition(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a resize must wake poll()
    ::sigaction(signal, &action, nullptr);
}

void onEndingSignal(int signal) {
    const int saved = errno;
    endSpooler();
    giveBackTerminal(GivenBack::ForTheEnd);
    setDisposition(signal, SIG_DFL);
    sigset_t only;
    ::sigemptyset(&only);
    ::sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    errno = saved; // a fatal signal raised by a fault comes back with its fault
}

void onStop(int) {
    const int saved = errno;
    giveBackTerminal(GivenBack::ForAStop);
    setDisposition(SIGTSTP, SIG_DFL);
    sigset_t only;
    ::sigemptyset(&only);
    ::sigaddset(&only, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(SIGTSTP); // stops here until continued
    ::sigprocmask(SIG_BLOCK, &only, nullptr);
    setDisposition(SIGTSTP, onStop);
    errno = saved;
}

void onContinue(int) {
    const int saved = errno;
    if (terminalFd >= 0) {
        ::tcsetattr(terminalFd, TCSANOW, &takenModes);
        const SignalBytes& b = bytes[static_cast<std::size_t>(bytesInUse.load())];
        writeAll(terminalFd, b.continuing, b.continuingLength);
    }
    continuedFlag = 1;
    wakeKeyLoop();
    errno = saved;
}

void onResize(int) {
    const int saved = errno;
    resizedFlag = 1;
    wakeKeyLoop();
    errno = saved;
}

// Signals whose default action ends the process. SIGKILL and SIGSTOP
// cannot be caught; the stop and continue signals have handlers of their own.
bool endsTheProcess(int signal) {
    switch (signal) {
    case SIGHUP: case SIGINT: case SIGQUIT: case SIGILL: case SIGTRAP: case SIGABRT:
    case SIGBUS: case SIGFPE: case SIGUSR1: case SIGSEGV: case SIGUSR2: case SIGPIPE:
    case SIGALRM: case SIGTERM: case SIGXCPU: case SIGXFSZ: case SIGVTALRM: case SIGPROF:
    case SIGIO: case SIGSYS:
#ifdef SIGSTKFLT
    case SIGSTKFLT:
#endif
#ifdef SIGPWR
    case SIGPWR:
#endif
        return true;
    default:
        return signal >= SIGRTMIN && signal <= SIGRTMAX;
    }
}

void take(int signal, void (*handler)(int)) {
    struct sigaction previous {};
    if (::sigaction(signal, nullptr, &previous) != 0)
        return;
    // What the user's shell (or nohup) chose to ignore stays ignored.
    if (previous.sa_handler == SIG_IGN && handler != onResize)
        return;
    if (takenCount == taken.size())
        return;
    taken[takenCount++] = {signal, previous};
    setDisposition(signal, handler);
}

void copyInto(char* to, std::size_t capacity, std::size_t& length, std::string_view from) {
    length = std::min(from.size(), capacity);
    std::memcpy(to, from.data(), length);
}

} // namespace

void setGroupToEndWithProgram(pid_t group) { groupToEnd = group; }

void installSignalHandlers(int fd, const termios& saved, const termios& modes) {
    if (installed)
        return;
    if (wakePipe[0] < 0 && ::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        wakePipe[0] = wakePipe[1] = -1;
    terminalFd = fd;
    savedModes = saved;
    takenModes = modes;
    takenCount = 0;
    for (int signal = 1; signal < NSIG; ++signal)
        if (endsTheProcess(signal))
            take(signal, onEndingSignal);
    take(SIGTSTP, onStop);
    take(SIGCONT, onContinue);
    take(SIGWINCH, onResize);
    installed = true;
}

void removeSignalHandlers() {
    if (!installed)
        return;
    for (std::size_t i = takenCount; i-- > 0;)
        ::sigaction(taken[i].signal, &taken[i].previous, nullptr);
    takenCount = 0;
    installed = false;
    terminalFd = -1;
}

void setSignalBytes(std::string_view ending, std::string_view stopping, std::string_view continuing) {
    const int next = 1 - bytesInUse.load();
    SignalBytes& b = bytes[static_cast<std::size_t>(next)];
    copyInto(b.ending, sizeof b.ending, b.endingLength, ending);
    copyInto(b.stopping, sizeof b.stopping, b.stoppingLength, stopping);
    copyInto(b.continuing, sizeof b.continuing, b.continuingLength, continuing);
    bytesInUse.store(next);
}

int signalWakeFd() { return wakePipe[0]; }

bool signalEventsPending() { return resizedFlag || continuedFlag; }

SignalEvents takeSignalEvents() {
    if (wakePipe[0] >= 0) {
        char drain[64];
        while (::read(wakePipe[0], drain, sizeof drain) > 0) {
        }
    }
    SignalEvents events;
    if (resizedFlag) {
        resizedFlag = 0;
        events.resized = true;
    }
    if (continuedFlag) {
        continuedFlag = 0;
        events.continued = true;
    }
    return events;
}

void endAsBySignal(int signal) {
    onEndingSignal(signal);
    ::_exit(128 + signal);
}

} // namespace qx
