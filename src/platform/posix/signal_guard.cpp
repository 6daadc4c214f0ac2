// The signal handlers and what they may touch: prepared bytes, the saved
// and the running tty modes, the spooler's process group and the wake pipe.
//
// The bytes are kept in two buffers; a new set is written into the one not
// in use and then published, so a handler never reads a half-written one.
#include "platform/posix/signal_guard.h"

#include "platform/posix/terminal_writer.h"

#include <array>
#include <atomic>
#include <cerrno>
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
termios runningModes{};
int wakePipe[2] = {-1, -1};
volatile std::sig_atomic_t resizedFlag = 0;
volatile std::sig_atomic_t continuedFlag = 0;
volatile pid_t groupToEnd = 0;
bool handlersInstalled = false;

// The signals given a disposition of ours, and what was there before.
struct Installed {
    int signal;
    struct sigaction previous;
};
std::array<Installed, 64> installedHandlers{};
std::size_t installedCount = 0;

// How long a handler waits for a terminal that takes no output (a stalled
// link, a pty nobody reads) before it gives up on the bytes.
constexpr long TerminalWaitMilliseconds = 200;

// What the program found at start-up (see putBackStartupSignals).
struct StartupSignals {
    std::array<bool, NSIG> ignored{};
    sigset_t mask{};
    StartupSignals() { record(); }
    void record() {
        for (int signal = 1; signal < NSIG; ++signal) {
            struct sigaction current {};
            ignored[static_cast<std::size_t>(signal)] =
                ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
        }
        ::sigprocmask(SIG_SETMASK, nullptr, &mask);
    }
};
StartupSignals startup; // constructed before main, so before anything is changed

// Never blocks for more than the terminal wait. A terminal that does not
// take the bytes in that time has what it was not yet shown dropped (a frame
// cut short), so that the reset reaches it whole once it drains.
void writeWithoutBlocking(int fd, const char* data, std::size_t length) {
    const int flags = ::fcntl(fd, F_GETFL);
    const bool madeNonBlocking =
        flags >= 0 && !(flags & O_NONBLOCK) && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
    if (!writeToTerminal(fd, data, length, monotonicMilliseconds() + TerminalWaitMilliseconds)) {
        ::tcflush(fd, TCOFLUSH);
        writeToTerminal(fd, data, length, 0);
    }
    if (madeNonBlocking)
        ::fcntl(fd, F_SETFL, flags);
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
        writeWithoutBlocking(terminalFd, b.stopping, b.stoppingLength);
    else
        writeWithoutBlocking(terminalFd, b.ending, b.endingLength);
    ::tcsetattr(terminalFd, TCSANOW, &savedModes);
}

void endSpooler() {
    if (pid_t group = groupToEnd; group > 0) {
        // The spooler's leader, which ends its group in turn.
        ::kill(group, SIGTERM);
        ::kill(group, SIGCONT); // a stopped process would not see the SIGTERM
    }
}

void setDisposition(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    // Nothing may run inside a handler: a SIGCONT between the ending
    // handler's restore and its raise would take the terminal again.
    ::sigfillset(&action.sa_mask);
    // SA_RESTART would change nothing that matters here: Linux never
    // restarts the key loop's poll() after a handler, whatever the flag, and
    // the handlers wake it through the wake pipe anyway; a handler runs with
    // every signal blocked, so nothing it calls is interrupted. Without the
    // flag any call of the program that can block may fail with EINTR, and
    // must retry on it.
    action.sa_flags = 0;
    ::sigaction(signal, &action, nullptr);
}

// Raises the signal at its default action with it alone unblocked; the
// mask is as before once it returns (after a stop, when continued).
void raiseAtDefault(int signal) {
    setDisposition(signal, SIG_DFL);
    sigset_t only, before;
    ::sigemptyset(&only);
    ::sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, &before);
    ::raise(signal);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

// Does not return: the signal, unblocked at its default, ends the process
// inside raise(), a fault's signal as well.
void onEndingSignal(int signal) {
    endSpooler();
    giveBackTerminal(GivenBack::ForTheEnd);
    raiseAtDefault(signal);
}

void onStop(int) {
    const int saved = errno;
    giveBackTerminal(GivenBack::ForAStop);
    raiseAtDefault(SIGTSTP); // stops here until continued
    setDisposition(SIGTSTP, onStop);
    errno = saved;
}

void onContinue(int) {
    const int saved = errno;
    if (terminalFd >= 0) {
        ::tcsetattr(terminalFd, TCSANOW, &runningModes);
        const SignalBytes& b = bytes[static_cast<std::size_t>(bytesInUse.load())];
        writeWithoutBlocking(terminalFd, b.continuing, b.continuingLength);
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

// Gives the signal a disposition of ours, remembering the one it had.
void installHandler(int signal, void (*handler)(int)) {
    struct sigaction previous {};
    if (::sigaction(signal, nullptr, &previous) != 0)
        return;
    // What the user's shell (or nohup) chose to ignore stays ignored.
    if (previous.sa_handler == SIG_IGN && handler != onResize && handler != SIG_IGN)
        return;
    if (installedCount == installedHandlers.size())
        return;
    installedHandlers[installedCount++] = {signal, previous};
    setDisposition(signal, handler);
}

void copyInto(char* to, std::size_t capacity, std::size_t& length, std::string_view from) {
    length = std::min(from.size(), capacity);
    std::memcpy(to, from.data(), length);
}

} // namespace

void setGroupToEndWithProgram(pid_t group) { groupToEnd = group; }

void recordStartupSignals() { startup.record(); }

void putBackStartupDispositions() {
    struct sigaction action {};
    ::sigemptyset(&action.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal == SIGKILL || signal == SIGSTOP)
            continue;
        action.sa_handler = startup.ignored[static_cast<std::size_t>(signal)] ? SIG_IGN : SIG_DFL;
        ::sigaction(signal, &action, nullptr);
    }
}

const sigset_t& startupSignalMask() { return startup.mask; }

void putBackStartupSignals() {
    putBackStartupDispositions();
    ::sigprocmask(SIG_SETMASK, &startup.mask, nullptr);
}

void installSignalHandlers(int fd, const termios& saved, const termios& running) {
    if (handlersInstalled)
        return;
    if (wakePipe[0] < 0 && ::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        wakePipe[0] = wakePipe[1] = -1;
    terminalFd = fd;
    savedModes = saved;
    runningModes = running;
    installedCount = 0;
    for (int signal = 1; signal < NSIG; ++signal)
        if (endsTheProcess(signal) && signal != SIGXFSZ)
            installHandler(signal, onEndingSignal);
    installHandler(SIGXFSZ, SIG_IGN);
    installHandler(SIGTSTP, onStop);
    installHandler(SIGCONT, onContinue);
    installHandler(SIGWINCH, onResize);
    handlersInstalled = true;
}

void removeSignalHandlers() {
    if (!handlersInstalled)
        return;
    for (std::size_t i = installedCount; i-- > 0;)
        ::sigaction(installedHandlers[i].signal, &installedHandlers[i].previous, nullptr);
    installedCount = 0;
    handlersInstalled = false;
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

SignalEvents collectSignalEvents() {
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
    sigset_t all;
    ::sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, nullptr); // as inside a handler
    onEndingSignal(signal);
    ::_exit(128 + signal); // not reached: the raise has ended the process
}

} // namespace qx
