// Runs a spooler for the printer target. It starts the spooler's leader
// (with nothing of ours running in the forked child), tells the leader to end
// the group when the printout is given up, and at close waits for it while
// asking the wait hook. Whatever the spooler writes to its standard error is
// read during the waits, and its last part is kept to explain a failure.
#include "platform/posix/printer_spooler.h"

#include "platform/posix/signal_guard.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qx {

using std::chrono::milliseconds;

namespace {

// Our environment with the title in it, made before the fork: the child may
// not allocate.
struct SpoolerEnvironment {
    std::vector<std::string> entries;
    std::vector<char*> pointers;

    explicit SpoolerEnvironment(std::string_view title) {
        const std::string name = std::string(PrintTitleVariable) + "=";
        for (char** entry = environ; entry && *entry; ++entry)
            if (std::strncmp(*entry, name.c_str(), name.size()) != 0)
                entries.emplace_back(*entry);
        entries.push_back(name + std::string(title));
        for (std::string& entry : entries)
            pointers.push_back(entry.data());
        pointers.push_back(nullptr);
    }
};

// A descriptor that becomes readable when the process ends (close-on-exec,
// as every pidfd); -1 where the kernel has none (ENOSYS before Linux 5.3).
int pidfdOf(pid_t process) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, process, 0));
#else
    (void)process;
    return -1;
#endif
}

} // namespace

std::string lastLineOf(std::string_view words) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!words.empty() && blank(words.back()))
        words.remove_suffix(1);
    std::size_t start = words.find_last_of('\n');
    words.remove_prefix(start == std::string_view::npos ? 0 : start + 1);
    while (!words.empty() && blank(words.front()))
        words.remove_prefix(1);
    return printableLine(words);
}

PrinterWait askWhetherToWait(const PrinterWaitHook& hook, PrinterClock::time_point& deadline) {
    if (!hook)
        return PrinterWait::GoOn;
    PrinterClock::time_point asked = PrinterClock::now();
    PrinterWait answer = hook();
    deadline += PrinterClock::now() - asked;
    return answer;
}

int Spooler::start(const std::string& command, std::string_view title, SpoolerInput input, ErrorLocation where) {
    if (command.find_first_not_of(" \t") == std::string::npos)
        throw Failure{ErrorCode::DeviceFault, where};
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw Failure{ErrorCode::DeviceFault, where};
    int errorEnds[2];
    if (::pipe2(errorEnds, O_CLOEXEC) != 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        throw Failure{ErrorCode::DeviceFault, where};
    }
    // Only our end is non-blocking: the spooler's writes wait for us to read.
    ::fcntl(errorEnds[0], F_SETFL, ::fcntl(errorEnds[0], F_GETFL) | O_NONBLOCK);
    errorsKept_.clear();
    SpoolerEnvironment environment(title);
    int discardedOutput = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // SIGCHLD is at its default from here until the leader is forgotten,
    // whatever our caller made it: were it ignored, the kernel would reap the
    // leader unseen, waitpid would fail and its exit status would be lost.
    sigchldWhileLeaderRuns_.set(SIGCHLD, SIG_DFL);
    // Every signal is blocked across the fork: no handler of ours may run in
    // the child before it has put the dispositions back, and an ending signal
    // must find the leader's group already named for it to end.
    sigset_t all, previous;
    ::sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &previous);
    const pid_t parent = ::getpid();
    pid_t child = discardedOutput < 0 ? -1 : ::fork();
    if (child == 0)
        runSpoolerLeader({parent, input, ends[0], ends[1], discardedOutput, errorEnds[1],
                          command.c_str(), environment.pointers.data()});
    if (child > 0)
        setGroupToEndWithProgram(child);
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    ::close(ends[0]);
    ::close(errorEnds[1]);
    if (discardedOutput >= 0)
        ::close(discardedOutput);
    if (child < 0) {
        ::close(ends[1]);
        ::close(errorEnds[0]);
        sigchldWhileLeaderRuns_.putBackAndForget();
        throw Failure{ErrorCode::DeviceFault, where};
    }
    leader_ = child;
    leaderEnd_ = pidfdOf(child);
    errors_ = errorEnds[0];
    ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    return ends[1];
}

void Spooler::signalLeader(int signal) {
    if (leader_ <= 0)
        return;
    ::kill(leader_, signal);
    ::kill(leader_, SIGCONT); // a stopped leader would not see the signal
}

void Spooler::collectErrors() {
    char buffer[4096];
    while (errors_ >= 0) {
        ssize_t got = ::read(errors_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                ::close(errors_);
                errors_ = -1;
            }
            return;
        }
        errorsKept_.append(buffer, static_cast<std::size_t>(got));
        if (errorsKept_.size() > 2 * SpoolerErrorsKept)
            errorsKept_.erase(0, errorsKept_.size() - SpoolerErrorsKept);
    }
}

// Waits until the leader ends, it says something, or the time comes; its
// words are read meanwhile. Without a pidfd nothing tells of the end, and
// the leader is looked at again after a short pause.
void Spooler::waitUntil(PrinterClock::time_point until) {
    auto left = std::chrono::ceil<milliseconds>(until - PrinterClock::now());
    left = std::max(left, milliseconds{0});
    if (leaderEnd_ < 0)
        left = std::min(left, milliseconds{BusyPause});
    pollfd entries[2] = {{leaderEnd_, POLLIN, 0}, {errors_, POLLIN, 0}};
    ::poll(entries, 2, static_cast<int>(left.count()));
    collectErrors();
}

// How the leader ended, if it has; Lost when its status is gone (ECHILD):
// nothing then says it printed.
std::optional<SpoolerEnd> Spooler::endIfEnded(int& status) {
    pid_t done = ::waitpid(leader_, &status, WNOHANG);
    if (done == leader_)
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? SpoolerEnd::Succeeded : SpoolerEnd::Failed;
    if (done < 0 && errno != EINTR)
        return SpoolerEnd::Lost;
    return std::nullopt;
}

// Told to end, the leader ends its group and itself within StopGrace; this
// is for the leader that does not.
SpoolerEnd Spooler::killLeader(int& status) {
    signalLeader(SIGKILL);
    // A resize may interrupt the wait (no SA_RESTART): the leader is reaped all the same.
    while (::waitpid(leader_, &status, 0) < 0 && errno == EINTR) {
    }
    return SpoolerEnd::Killed;
}

void Spooler::forgetLeader() {
    // Its group is gone: what it said is all in the pipe now.
    collectErrors();
    if (errors_ >= 0)
        ::close(errors_);
    errors_ = -1;
    if (errorsKept_.size() > SpoolerErrorsKept)
        errorsKept_.erase(0, errorsKept_.size() - SpoolerErrorsKept);
    leader_ = -1;
    if (leaderEnd_ >= 0)
        ::close(leaderEnd_);
    leaderEnd_ = -1;
    setGroupToEndWithProgram(0);
    sigchldWhileLeaderRuns_.putBackAndForget();
}

Spooler::Outcome Spooler::awaitEnd(milliseconds timeout, bool toldToEnd, const PrinterWaitHook& hook) {
    Outcome outcome;
    outcome.toldToEnd = toldToEnd;
    PrinterClock::time_point deadline = PrinterClock::now() + (toldToEnd ? StopGrace : timeout);
    PrinterClock::time_point nextAsk = PrinterClock::now() + PrinterWaitSlice;
    if (toldToEnd)
        tellToEnd();
    for (;;) {
        if (std::optional<SpoolerEnd> end = endIfEnded(outcome.status)) {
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
                outcome.end = killLeader(outcome.status);
                break;
            }
            // Not ended within the time-out: the printer kept it waiting.
            tellToEnd();
            outcome.toldToEnd = true;
            deadline = PrinterClock::now() + StopGrace;
            continue;
        }
        waitUntil(outcome.toldToEnd ? deadline : std::min(deadline, nextAsk));
    }
    forgetLeader();
    return outcome;
}

} // namespace qx
