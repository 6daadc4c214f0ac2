// The signal handlers and the little they may touch: prepared bytes, the
// saved and the running tty modes, the spooler's process group, the frame
// being written and the wake pipe; and the stop, made where the program
// waits.
//
// A handler must never read bytes that are half written, so they are kept in
// two buffers: a new set goes into the one not in use and is then published.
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
};

std::array<SignalBytes, 2> bytes{};
std::atomic<int> bytesInUse{0};

int inputFd = -1;     // the tty whose modes are set
int outputFd = -1;    // the tty that is written, non-blocking while the terminal is ours
int sharedFlags = -1; // a shared output's own file status flags; -1 for a description of ours
termios savedModes{};
termios runningModes{};
int wakePipe[2] = {-1, -1};
volatile std::sig_atomic_t resizedFlag = 0;
volatile std::sig_atomic_t continuedFlag = 0;
volatile std::sig_atomic_t stopAsked = 0;
volatile std::sig_atomic_t modesTaken = 0; // the tty is in the running modes
volatile pid_t groupToEnd = 0;
bool handlersInstalled = false;
SignalDispositions installed; // what was there before the handlers

// The frame being written, as far as it has gone. It changes only while the
// signals are held, so a handler finds it exact.
WriteProgress frame{nullptr, 0};

// How long the last bytes wait for a terminal that takes no output (a
// stalled link, a pty nobody reads) before they are given up.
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

// Sends the bytes that give the terminal back. A frame that was cut short
// is finished first, so that they begin after a whole sequence, and neither
// waits longer than the terminal wait. A terminal that takes neither in that
// time has what it has not shown dropped, so that these bytes reach it whole
// once it drains.
void writeLastBytes(const char* data, std::size_t length) {
    const long deadline = monotonicMilliseconds() + TerminalWaitMilliseconds;
    const bool restSent = frame.left == 0 || writeToTerminal(outputFd, frame, deadline) == Written::Whole;
    frame.left = 0;
    if (!restSent || !writeToTerminal(outputFd, data, length, deadline)) {
        ::tcflush(outputFd, TCOFLUSH);
        writeToTerminal(outputFd, data, length, 0);
    }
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
            writeLastBytes(b.stopping, b.stoppingLength);
        else
            writeLastBytes(b.ending, b.endingLength);
    }
    ::tcsetattr(inputFd, TCSANOW, &savedModes);
    if (sharedFlags >= 0)
        ::fcntl(outputFd, F_SETFL, sharedFlags);
    modesTaken = 0;
}

// Takes the terminal again once the program is its foreground group, and
// tells the key loop to repaint; in the background it waits for the `fg`
// that continues it once more.
void takeTerminalAgain() {
    if (outputFd < 0 || !inForeground())
        return;
    ::tcsetattr(inputFd, TCSANOW, &runningModes);
    if (sharedFlags >= 0)
        ::fcntl(outputFd, F_SETFL, sharedFlags | O_NONBLOCK);
    modesTaken = 1;
    continuedFlag = 1;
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
    const pid_t child = ::_Fork(); // no fork handlers: the child only raises and ends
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
// inside raise(), a fault's signal as well. The first process of a PID
// namespace is not sent a signal at its default action, so there the raise
// returns, and the program ends with the status a shell gives that signal.
[[noreturn]] void onEndingSignal(int signal) {
    endSpooler();
    giveBackTerminal(GivenBack::ForExit);
    raiseAtDefault(signal);
    ::_exit(128 + signal);
}

void onStop(int) {
    const int saved = errno;
    stopAsked = 1;
    wakeKeyLoop();
    errno = saved;
}

void onContinue(int) {
    const int saved = errno;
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

// Makes the stop asked for, with the handled signals held: the terminal
// given back (the frame's rest first), stopped until continued, and taken
// again when the program is in the foreground then.
void stopIfAsked() {
    if (!stopAsked)
        return;
    stopAsked = 0;
    if (!handlersInstalled)
        return;
    // Held from the question on: an ending signal must not leave the child
    // that asks it stopped behind, with our handlers.
    const sigset_t handled = handledSignals();
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &handled, &before);
    if (stopWouldHappen()) {
        giveBackTerminal(GivenBack::ForStop);
        raiseAtDefault(SIGTSTP); // stops here until continued
        setDisposition(SIGTSTP, onStop);
        // Also where the stop did not happen after all (the group was
        // orphaned meanwhile): nothing else would take the terminal again.
        takeTerminalAgain();
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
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

void installSignalHandlers(const HandledTerminal& terminal) {
    if (!handlersInstalled) {
        if (wakePipe[0] < 0 && ::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
            wakePipe[0] = wakePipe[1] = -1;
        inputFd = terminal.inputFd;
        outputFd = terminal.outputFd;
        sharedFlags = terminal.output == OutputDescription::Shared ? ::fcntl(outputFd, F_GETFL) : -1;
        savedModes = terminal.saved;
        runningModes = terminal.running;
        modesTaken = terminal.modes == ModesNow::Taken;
        if (modesTaken && sharedFlags >= 0)
            ::fcntl(outputFd, F_SETFL, sharedFlags | O_NONBLOCK);
        stopAsked = 0;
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
    if (sharedFlags >= 0)
        ::fcntl(outputFd, F_SETFL, sharedFlags);
    sharedFlags = -1;
    handlersInstalled = false;
    modesTaken = 0;
    inputFd = outputFd = -1;
}

bool terminalModesTaken() { return modesTaken != 0; }

bool terminalAwaitsForeground() { return handlersInstalled && !modesTaken; }

namespace {

void takeTerminalWithSignalsHeld() {
    const sigset_t handled = handledSignals();
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &handled, &before); // no ending handler halfway through
    takeTerminalAgain();
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

} // namespace

bool takeTerminalIfInForeground() {
    if (!handlersInstalled || modesTaken)
        return false;
    takeTerminalWithSignalsHeld();
    return modesTaken != 0;
}

bool terminalIsOurs() { return handlersInstalled && modesTaken && inForeground(); }

bool writeFrame(std::string_view text) {
    if (text.empty() || outputFd < 0)
        return true;
    const sigset_t handled = handledSignals();
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &handled, &before);
    frame.data = text.data();
    frame.left = text.size();
    // The output never blocks: a slow terminal is waited on in ppoll, where
    // the signals come through, and never inside a write that they would cut.
    Written written;
    while ((written = writeToTerminal(outputFd, frame, NoDeadline, &before)) == Written::Interrupted)
        stopIfAsked(); // a resize or a continue waits for the key loop
    frame.left = 0;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    return written == Written::Whole;
}

void setSignalBytes(std::string_view ending, std::string_view stopping) {
    const int next = 1 - bytesInUse.load();
    SignalBytes& b = bytes[static_cast<std::size_t>(next)];
    copyInto(b.ending, sizeof b.ending, b.endingLength, ending);
    copyInto(b.stopping, sizeof b.stopping, b.stoppingLength, stopping);
    bytesInUse.store(next);
}

int signalWakeFd() { return wakePipe[0]; }

bool signalEventsPending() { return resizedFlag || continuedFlag || stopAsked; }

SignalEvents collectSignalEvents() {
    if (wakePipe[0] >= 0) {
        char drain[64];
        while (::read(wakePipe[0], drain, sizeof drain) > 0) {
        }
    }
    stopIfAsked();
    SignalEvents events;
    if (resizedFlag) {
        resizedFlag = 0;
        events.resized = true;
    }
    if (continuedFlag) {
        // Also after a SIGSTOP, which the program never saw: the shell may
        // have set its own modes meanwhile.
        if (handlersInstalled)
            takeTerminalWithSignalsHeld();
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
}

void giveBackTerminalForGood() {
    sigset_t all;
    ::sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, nullptr); // as inside a handler
    endSpooler();
    giveBackTerminal(GivenBack::ForExit);
}

} // namespace qx
