// A spooler of the printer target: a command that reads our pipe, started
// below a leader process of ours, supervised while it prints and waited for
// at close; and what its waits share with the timed writes to a path (the
// clock, the pause, the wait hook's question). The leader's own program,
// which ends the command's process group, is in spooler_leader.cpp.
#pragma once

#include "platform/platform.h"
#include "platform/posix/signal_guard.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace qx {

using PrinterClock = std::chrono::steady_clock;

// How long a printer that makes no progress is waited on between two looks,
// so that a device without poll support is not spun on; and, where the
// kernel has no pidfd (before Linux 5.3), between two looks at a spooler
// that may have ended.
inline constexpr std::chrono::milliseconds BusyPause{10};

// A leader told to end gives its group LeaderGrace after SIGTERM, then kills
// it and waits for it at most LeaderGrace more; StopGrace is what we give
// the leader in turn before it is killed.
inline constexpr std::chrono::milliseconds LeaderGrace{500};
inline constexpr std::chrono::milliseconds StopGrace{1500};
static_assert(StopGrace > 2 * LeaderGrace);

// Asks the wait hook, if any. The time it takes (a question answered, say)
// does not count against the printer: the deadline moves on by as much.
PrinterWait askWhetherToWait(const PrinterWaitHook& hook, PrinterClock::time_point& deadline);

enum class SpoolerEnd { Succeeded, Failed, Killed, Lost };

// The environment variable in which a spooler's command finds the title of
// the printout.
inline constexpr const char* PrintTitleVariable = "QX_PRINT_TITLE";

// How much of what a spooler writes on its standard error is kept: the end
// of it, where the reason of a failure is.
inline constexpr std::size_t SpoolerErrorsKept = 4096;

// The last line of a spooler's words that holds anything, with what the
// locale cannot show (control characters above all) as "?".
std::string lastLineOf(std::string_view words);

// How a spooler gets the printout. lp and lpr make the job as they start and
// submit it at the end of their input: a printout that is cancelled must
// never reach them, so they are started only once it has ended, with the
// whole of it (kept by the leader in memory meanwhile). Any other command
// (a printer's port, say) gets the bytes as they are sent.
enum class SpoolerInput { AsSent, WholeAtEnd };

class Spooler {
  public:
    // Starts the command with the title in its environment; returns the
    // write end of the pipe it reads, non-blocking. A command that cannot
    // start is a device fault.
    int start(const std::string& command, std::string_view title, SpoolerInput input, ErrorLocation where);
    bool running() const { return leader_ > 0; }
    // The leader passes a SIGTERM on to the spooler's group.
    void tellToEnd() { signalLeader(SIGTERM); }

    struct Outcome {
        SpoolerEnd end = SpoolerEnd::Lost;
        int status = 0;         // the leader's wait status, when it ended
        bool toldToEnd = false; // asked to end, or told to on the way
        bool givenUp = false;   // the wait hook gave the printout up
    };
    // Waits for the spooler to end: for at most the time-out, the wait hook
    // asked meanwhile; one told to end gets its leader's grace after
    // SIGTERM. A spooler that does not end is told to, then killed. The wait
    // is woken by the leader's end (its pidfd) or by its words, never by a
    // tick.
    Outcome awaitEnd(std::chrono::milliseconds timeout, bool toldToEnd, const PrinterWaitHook& hook);

    // What the spooler writes on its standard error is read whenever we wait
    // on it, so that it never waits on us; the end of it is kept.
    int errorsDescriptor() const { return errors_; }
    void collectErrors();
    const std::string& errorsKept() const { return errorsKept_; }

  private:
    void signalLeader(int signal);
    std::optional<SpoolerEnd> endIfEnded(int& status);
    SpoolerEnd killLeader(int& status);
    void waitUntil(PrinterClock::time_point until);
    void forgetLeader();

    pid_t leader_ = -1;
    int leaderEnd_ = -1; // the leader's pidfd, readable once it has ended; -1 without one
    int errors_ = -1;
    std::string errorsKept_;
    SignalDispositions childSignal_; // SIGCHLD at its default while a spooler runs
};

// What the leader is given: our process id, how the spooler gets the
// printout, the read end of the printout's pipe (and our write end, which
// it closes at once, or it would never see the input's end), /dev/null for
// the spooler's output, the write end of the pipe for its standard error,
// the command and its environment.
struct LeaderStart {
    pid_t program = -1;
    SpoolerInput form = SpoolerInput::AsSent;
    int input = -1;
    int programsEnd = -1;
    int quiet = -1;
    int errors = -1;
    const char* command = nullptr;
    char* const* environment = nullptr;
};

// The leader's own program, run in the child of a fork made with every
// signal blocked; it never returns.
[[noreturn]] void runSpoolerLeader(const LeaderStart& start);

// Closes every descriptor from `first` on: with close_range where the kernel
// has it (Linux 5.9 on), else those that /proc lists as open, and where
// there is no /proc, one by one up to the process's limit.
void closeDescriptorsFrom(int first);

} // namespace qx
