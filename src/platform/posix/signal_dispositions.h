// Signal dispositions, recorded and put back as they were found: the
// program's handlers while it runs, one changed for a while, and the
// start-up ones for a program started from here.
#pragma once

#include <array>
#include <csignal>

namespace qx {

// Nothing is allocated, so a forked child can use it.
class SignalDispositions {
  public:
    // Remembers the signal's disposition; the first one recorded stays.
    void record(int signal);
    void recordAll(); // every signal that can be caught
    // Records the disposition, then sets `handler` as setDisposition does.
    void set(int signal, void (*handler)(int));
    // Every recorded disposition, the last recorded first.
    void putBack() const;
    void forget();
    void putBackAndForget() {
        putBack();
        forget();
    }

  private:
    std::array<struct sigaction, NSIG> previous_{};
    std::array<int, NSIG> order_{}; // the signals in the order recorded
    int count_ = 0;
};

// Sets `handler` for the signal. It runs with every signal blocked and
// without SA_RESTART, so a call that can block may fail with EINTR and must
// retry on it.
void setDisposition(int signal, void (*handler)(int));

// Whether the signal's default action ends the process. SIGKILL and SIGSTOP
// cannot be caught; the stop and continue signals are not counted here.
bool endsTheProcess(int signal);

// The dispositions and the signal mask the program was started with are
// recorded before main runs. A program started from here (the Master Menu, a
// spooler's shell) gets them back, as an exec by our caller would have given
// them: what was ignored stays ignored, the mask stays as it was, and every
// handler of ours is the default again.
void putBackStartupSignals();
// The two halves of it, for a child that keeps every signal blocked a while.
void putBackStartupDispositions();
const sigset_t& startupSignalMask();
// Records the current state as the start-up state (for a test that set it up first).
void recordStartupSignals();

} // namespace qx
