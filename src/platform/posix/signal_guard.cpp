// The signal handlers and the little they may touch: prepared bytes, the
// saved and the running tty modes, the spooler's process group and the wake
// pipe.
//
// A handler must never read bytes that are half written, so they are kept in
// two buffers: a new set goes into the one not in use and is then published.
// The frame that the program is writing is published the same way, as far as
// it has gone, so that a handler can finish it before sending its own bytes.
#include "platform/posix/signal_guard.h"

#include "platform/posix/terminal_writer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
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

int inputFd = -1;  // the tty whose modes are set
int outputFd = -1; // the tty that is written
termios savedModes{};
termios runningModes{};
int wakePipe[2] = {-1, -1};
volatile std::sig_atomic_t resizedFlag = 0;
volatile std::sig_atomic_t continuedFlag = 0;
volatile std::sig_atomic_t modesTaken = 0; // the tty is in the running modes
volatile pid_t groupToEnd = 0;
bool handlersInstalled = false;
SignalDispositions installed; // what was there before the handlers

// The frame being written, as far as it has gone. It changes only while
// the signals are held, so a handler finds it exact.
struct FrameInProgress {
    volatile int fd;
    WriteProgress progress;
    volatile int flags; // the file status flags before the frame made it non-blocking
};
FrameInProgress frame{-1, {nullptr, 0}, 0};

// How long a handler waits for a terminal that takes no output (a stalled
// link, a pty nobody reads) before it gives up on the bytes.
constexpr long TerminalWaitMilliseconds = 200;

// The signals given a handler of ours: held while the terminal changes hands
// and while a frame is written.
sigset_t handledSignals() {
    sigset_t set;
    ::sigemptyset(&set);
    for (int signal = 1; signal < NSIG; ++signal)
        if (endsTheProcess(signal))
            ::sigaddset(&set, signal);
    for (int signal : {SIGTSTP, SIGCONT, SIGWINCH})
        ::sigaddset(&set, signal);
    return set;
}

bool inForeground() {
    pid_t group = ::tcgetpgrp(outputFd);
    if (group < 0)
        group = ::tcgetpgrp(inputFd);
    return group < 0 || group == ::getpgrp(); // no controlling terminal: nobody else to yield to
}

// Never blocks for more than the terminal wait. A frame cut short by the
// signal is sent to its end first, so that the handler's bytes begin after
// a whole sequence. A terminal that does not take the bytes in that time
// has what it was not yet shown dropped, so that the reset reaches it whole
// once it drains. The file status flags are left as they were before the
// frame: a stopped or ended program leaves no non-blocking tty to the shell.
void writeFromHandler(const char* data, std::size_t length) {
    const int fd = outputFd;
    FrameInProgress& f = frame;
    const int flags = f.progress.left > 0 ? f.flags : ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const long deadline = monotonicMilliseconds() + TerminalWaitMilliseconds;
    bool sent = true;
    if (f.progress.left > 0) {
        sent = writeToTerminal(f.fd, f.progress, deadline);
        f.progress.left = 0;
    }
    if (!sent || !writeToTerminal(fd, data, length, deadline)) {
        ::tcflush(fd, TCOFLUSH);
        writeToTerminal(fd, data, length, 0);
    }
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags);
}

void wakeKeyLoop() {
    if (wakePipe[1] >= 0) {
        char byte = 1;
        [[maybe_unused]] ssize_t ignored = ::write(wakePipe[1], &byte, 1);
    }
}

enum class GivenBack { ForExit, ForStop };

// A terminal given back for a stop and not taken again is not ours to touch;
// in the background nothing is written, but the modes are still given back.
void giveBackTerminal(GivenBack why) {
    if (outputFd < 0 || !modesTaken)
        return;
    if (inForeground()) {
        const SignalBytes& b = bytes[static_cast<std::size_t>(bytesInUse.load())];
        if (why == GivenBack::ForStop)
            writeFromHandler(b.stopping, b.stoppingLength);
        else
            writeFromHandler(b.ending, b.endingLength);
    }
    ::tcsetattr(inputFd, TCSANOW, &savedModes);
    modesTaken = 0;
}

// Takes the terminal again once the program is its foreground group, and
// tells the key loop to repaint; in the background it waits for the `fg`
// that continues it once more.
void takeTerminalAgain() {
    if (outputFd < 0 || !inForeground())
        return;
    ::tcsetattr(inputFd, TCSANOW, &runningModes);
    modesTaken = 1;
    const SignalBytes& b = bytes[static_cast<std::size_t>(bytesInUse.load())];
    writeFromHandler(b.continuing, b.continuingLength);
    continuedFlag = 1;
    wakeKeyLoop();
}

void endSpooler() {
    if (pid_t group = groupToEnd; group > 0) {
        // The spooler's leader, which ends its group in turn.
        ::kill(group, SIGTERM);
        ::kill(group, SIGCONT); // a stopped process would not see the SIGTERM
    }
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

// Whether a SIGTSTP would stop the program. In an orphaned process group
// (the first process of a terminal: xterm -e, tmux new, ssh -t) the kernel
// discards the stop, and no SIGCONT ever follows. Nothing tells a process
// that its group is orphaned but the kernel's answer to a stop, so a child
// of ours, in our group, asks it: it stops, or it goes on and ends.
bool stopWouldHappen() {
    const pid_t child = ::_Fork(); // async-signal-safe, unlike fork()
    if (child < 0)
        return true; // no answer: stop as asked
    if (child == 0) {
        raiseAtDefault(SIGTSTP);
        ::_exit(0);
    }
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(child, &status, WUNTRACED)) < 0 && errno == EINTR) {
    }
    const bool stopped = got == child && WIFSTOPPED(status);
    if (stopped) {
        ::kill(child, SIGKILL);
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    return stopped;
}

// Does not return: the signal, unblocked at its default, ends the process
// inside raise(), a fault's signal as well.
void onEndingSignal(int signal) {
    endSpooler();
    giveBackTerminal(GivenBack::ForExit);
    raiseAtDefault(signal);
}

void onStop(int) {
    const int saved = errno;
    if (stopWouldHappen()) {
        giveBackTerminal(GivenBack::ForStop);
        raiseAtDefault(SIGTSTP); // stops here until continued
        setDisposition(SIGTSTP, onStop);
        // A continue is pending once the program was stopped. Without one the
        // stop did not happen after all (the group was orphaned meanwhile), or
        // SIGCONT is ignored: either way nothing else takes the terminal again.
        sigset_t pending;
        if (::sigpending(&pending) == 0 && !::sigismember(&pending, SIGCONT))
            takeTerminalAgain();
    }
    errno = saved;
}

void onContinue(int) {
    const int saved = errno;
    takeTerminalAgain();
    errno = saved;
}

void onResize(int) {
    const int saved = errno;
    resizedFlag = 1;
    wakeKeyLoop();
    errno = saved;
}

// Gives the signal a disposition of ours, remembering the one it had.
void installHandler(int signal, void (*handler)(int)) {
    struct sigaction previous {};
    if (::sigaction(signal, nullptr, &previous) != 0)
        return;
    // What the user's shell (or nohup) chose to ignore stays ignored.
    if (previous.sa_handler == SIG_IGN && handler != onResize && handler != SIG_IGN)
        return;
    installed.set(signal, handler);
}

void copyInto(char* to, std::size_t capacity, std::size_t& length, std::string_view from) {
    length = std::min(from.size(), capacity);
    std::memcpy(to, from.data(), length);
}

} // namespace

void setGroupToEndWithProgram(pid_t group) { groupToEnd = group; }

void holdSignals() {
    const sigset_t handled = handledSignals();
    ::sigprocmask(SIG_BLOCK, &handled, nullptr);
}

void installSignalHandlers(int input, int output, const termios& saved, const termios& running) {
    if (!handlersInstalled) {
        if (wakePipe[0] < 0 && ::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
            wakePipe[0] = wakePipe[1] = -1;
        inputFd = input;
        outputFd = output;
        savedModes = saved;
        runningModes = running;
        modesTaken = 1;
        installed.forget();
        for (int signal = 1; signal < NSIG; ++signal)
            if (endsTheProcess(signal) && signal != SIGXFSZ)
                installHandler(signal, onEndingSignal);
        installHandler(SIGXFSZ, SIG_IGN);
        installHandler(SIGTSTP, onStop);
        installHandler(SIGCONT, onContinue);
        installHandler(SIGWINCH, onResize);
        handlersInstalled = true;
    }
    // Through again, but what the program was started with blocked.
    sigset_t release = handledSignals();
    for (int signal = 1; signal < NSIG; ++signal)
        if (::sigismember(&startupSignalMask(), signal) == 1)
            ::sigdelset(&release, signal);
    ::sigprocmask(SIG_UNBLOCK, &release, nullptr);
}

void removeSignalHandlers() {
    if (!handlersInstalled)
        return;
    installed.putBack();
    installed.forget();
    handlersInstalled = false;
    modesTaken = 0;
    inputFd = outputFd = -1;
}

bool terminalModesTaken() { return modesTaken != 0; }

bool takeTerminalIfInForeground() {
    if (!handlersInstalled || modesTaken)
        return false;
    const sigset_t handled = handledSignals();
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &handled, &before); // as in a handler
    takeTerminalAgain();
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    return modesTaken != 0;
}

bool terminalIsOurs() { return handlersInstalled && modesTaken && inForeground(); }

bool writeFrame(int fd, std::string_view text) {
    if (text.empty())
        return true;
    const sigset_t handled = handledSignals();
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &handled, &before);
    FrameInProgress& f = frame;
    const int flags = ::fcntl(fd, F_GETFL);
    // Non-blocking, so that a slow terminal is waited on in ppoll, where the
    // signals come through, and never inside a write that they would cut.
    if (flags >= 0 && !(flags & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    f.fd = fd;
    f.flags = flags;
    f.progress.data = text.data();
    f.progress.left = text.size();
    // A handler may run in the writer's waits; it sends the rest of the frame itself.
    const bool whole = writeToTerminal(fd, f.progress, NoDeadline, &before, flags);
    f.progress.left = 0;
    if (flags >= 0 && !(flags & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, flags);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    return whole;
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
