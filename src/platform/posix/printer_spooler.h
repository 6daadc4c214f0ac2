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
#include <sys/types.h>

namespace qx {

using PrinterClock = std::chrono::steady_clock;

// How long a printer that makes no progress is waited on between two looks,
// so that a device without poll support is not spun on.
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

class Spooler {
  public:
    // Starts the command; returns the write end of the pipe it reads,
    // non-blocking. A command that cannot start is a device fault.
    int start(const std::string& command, ErrorLocation where);
    bool running() const { return leader_ > 0; }
    // The leader passes a SIGTERM on to the spooler's group.
    void tellToEnd() { signalLeader(SIGTERM); }

    struct Outcome {
        SpoolerEnd end = SpoolerEnd::Lost;
        bool toldToEnd = false; // asked to end, or told to on the way
        bool givenUp = false;   // the wait hook gave the printout up
    };
    // Waits for the spooler to end: for at most the time-out, the wait hook
    // asked meanwhile; one told to end gets its leader's grace after
    // SIGTERM. A spooler that does not end is told to, then killed.
    Outcome awaitEnd(std::chrono::milliseconds timeout, bool toldToEnd, const PrinterWaitHook& hook);

  private:
    void signalLeader(int signal);
    std::optional<SpoolerEnd> endIfEnded();
    SpoolerEnd killLeader();
    void forgetLeader();

    pid_t leader_ = -1;
    SignalDispositions childSignal_; // SIGCHLD at its default while a spooler runs
};

// The leader's own program, run in the child of a fork made with every
// signal blocked; it never returns. `program` is our process id, `input`
// the pipe's read end and `quiet` /dev/null, for the spooler's output.
[[noreturn]] void runSpoolerLeader(pid_t program, int input, int quiet, const char* command);

} // namespace qx
