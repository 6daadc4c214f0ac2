// The program's side of a spooler: starting its leader with nothing of ours
// running in the child, telling the leader to end the group, and waiting for
// it at close with the wait hook asked meanwhile. While a spooler runs,
// SIGCHLD is at its default, so that the leader's status is never lost.
#include "platform/posix/printer_spooler.h"

#include "platform/posix/signal_guard.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qx {

using std::chrono::milliseconds;

PrinterWait askWhetherToWait(const PrinterWaitHook& hook, PrinterClock::time_point& deadline) {
    if (!hook)
        return PrinterWait::GoOn;
    PrinterClock::time_point asked = PrinterClock::now();
    PrinterWait answer = hook();
    deadline += PrinterClock::now() - asked;
    return answer;
}

int Spooler::start(const std::string& command, ErrorLocation where) {
    if (command.find_first_not_of(" \t") == std::string::npos)
        throw Failure{ErrorCode::DeviceFault, where};
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw Failure{ErrorCode::DeviceFault, where};
    int quiet = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // The spooler's exit status must reach us, whatever our caller did to
    // SIGCHLD (ignored, children are reaped unseen and waitpid fails).
    childSignal_.set(SIGCHLD, SIG_DFL);
    // No handler of ours may run in the child before it has put the
    // dispositions back; and an ending signal must find the group named.
    sigset_t all, previous;
    ::sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &previous);
    const pid_t parent = ::getpid();
    pid_t child = quiet < 0 ? -1 : ::fork();
    if (child == 0)
        runSpoolerLeader(parent, ends[0], quiet, command.c_str());
    if (child > 0)
        setGroupToEndWithProgram(child);
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    ::close(ends[0]);
    if (quiet >= 0)
        ::close(quiet);
    if (child < 0) {
        ::close(ends[1]);
        childSignal_.putBackAndForget();
        throw Failure{ErrorCode::DeviceFault, where};
    }
    leader_ = child;
    ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    return ends[1];
}

void Spooler::signalLeader(int signal) {
    if (leader_ <= 0)
        return;
    ::kill(leader_, signal);
    ::kill(leader_, SIGCONT); // a stopped leader would not see the signal
}

// How the leader ended, if it has; Lost when its status is gone (ECHILD):
// nothing then says it printed.
std::optional<SpoolerEnd> Spooler::endIfEnded() {
    int status = 0;
    pid_t done = ::waitpid(leader_, &status, WNOHANG);
    if (done == leader_)
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? SpoolerEnd::Succeeded : SpoolerEnd::Failed;
    if (done < 0 && errno != EINTR)
        return SpoolerEnd::Lost;
    return std::nullopt;
}

// Told to end, the leader ends its group and itself within StopGrace; this
// is for the leader that does not.
SpoolerEnd Spooler::killLeader() {
    signalLeader(SIGKILL);
    int status = 0;
    // A resize may interrupt the wait (no SA_RESTART): the leader is reaped all the same.
    while (::waitpid(leader_, &status, 0) < 0 && errno == EINTR) {
    }
    return SpoolerEnd::Killed;
}

void Spooler::forgetLeader() {
    leader_ = -1;
    setGroupToEndWithProgram(0);
    childSignal_.putBackAndForget();
}

Spooler::Outcome Spooler::awaitEnd(milliseconds timeout, bool toldToEnd, const PrinterWaitHook& hook) {
    Outcome outcome;
    outcome.toldToEnd = toldToEnd;
    PrinterClock::time_point deadline = PrinterClock::now() + (toldToEnd ? StopGrace : timeout);
    PrinterClock::time_point nextAsk = PrinterClock::now() + PrinterWaitSlice;
    if (toldToEnd)
        tellToEnd();
    for (;;) {
        if (std::optional<SpoolerEnd> end = endIfEnded()) {
            outcome.end = *end;
            break;
        }
        if (!outcome.toldToEnd && PrinterClock::now() >= nextAsk) {
            if (askWhetherToWait(hook, deadline) == PrinterWait::GiveUp) {
                tellToEnd();
                outcome.toldToEnd = outcome.givenUp = true;
                deadline = PrinterClock::now() + StopGrace;
            }
            nextAsk = PrinterClock::now() + PrinterWaitSlice;
        }
        if (PrinterClock::now() >= deadline) {
            if (outcome.toldToEnd) {
                outcome.end = killLeader();
                break;
            }
            // Not ended within the time-out: the printer kept it waiting.
            tellToEnd();
            outcome.toldToEnd = true;
            deadline = PrinterClock::now() + StopGrace;
            continue;
        }
        std::this_thread::sleep_for(BusyPause);
    }
    forgetLeader();
    return outcome;
}

} // namespace qx
