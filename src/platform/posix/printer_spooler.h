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

// How a spooler gets the printout: as the bytes are sent, or whole once the
// printout has ended. For the whole, the leader keeps the printout in memory
// and starts the command only at its end, so that a printout cancelled
// before then starts nothing. spoolerProgramOf (printer_target.h) says which
// commands get it whole.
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
        bool toldToEnd = false; // told to end before the wait or during it
        bool givenUp = false;   // the wait hook gave the printout up
    };
    // Waits for the spooler to end, for at most the time-out, asking the
    // wait hook every slice; a spooler already told to end gets StopGrace
    // instead. One that has not ended by then is told to end, and is killed
    // if it has still not ended after StopGrace. The wait is woken by the
    // leader's end (its pidfd) or by its words, never by a tick.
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
    SignalDispositions sigchldWhileLeaderRuns_; // changed by start, put back by forgetLeader
};

// What the leader is given, in the forked child: the descriptors are the
// child's copies of ours.
struct LeaderStart {
    pid_t program = -1;                       // our process id: the leader's parent while we live
    SpoolerInput form = SpoolerInput::AsSent; // how the spooler gets the printout
    int input = -1;                           // the read end of the printout's pipe
    int programsWriteEnd = -1; // our end of it, closed at once: else the input never ends
    int discardedOutput = -1;  // /dev/null, for the spooler's standard output
    int errors = -1;           // the write end of the pipe for its standard error
    const char* command = nullptr;
    char* const* environment = nullptr; // ours, with the printout's title
};

// The leader's own program, run in the child of a fork made with every
// signal blocked; it never returns.
[[noreturn]] void runSpoolerLeader(const LeaderStart& start);

// Closes every descriptor from `first` on: with close_range where the kernel
// has it (Linux 5.9 on), else those that /proc lists as open, and where
// there is no /proc, one by one up to the process's limit.
void closeDescriptorsFrom(int first);

} // namespace qx
