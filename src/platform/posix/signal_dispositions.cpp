// Records signal dispositions and puts them back; the start-up state is
// recorded before main runs.
#include "platform/posix/signal_dispositions.h"

namespace qx {

namespace {

// What the program found at start-up (see putBackStartupSignals).
struct StartupSignals {
    SignalDispositions dispositions;
    sigset_t mask{};
    StartupSignals() { record(); }
    void record() {
        dispositions.forget();
        dispositions.recordAll();
        ::sigprocmask(SIG_SETMASK, nullptr, &mask);
    }
};
StartupSignals startup; // constructed before main, so before anything is changed

} // namespace

void setDisposition(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    // Nothing may run inside a handler: a SIGCONT between the ending
    // handler's restore and its raise would take the terminal again.
    ::sigfillset(&action.sa_mask);
    // No SA_RESTART: Linux never restarts the key loop's poll() after a
    // handler anyway, and the wake pipe ends its wait.
    action.sa_flags = 0;
    ::sigaction(signal, &action, nullptr);
}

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

void SignalDispositions::record(int signal) {
    if (signal <= 0 || signal >= NSIG)
        return;
    for (int i = 0; i < count_; ++i)
        if (order_[static_cast<std::size_t>(i)] == signal)
            return;
    if (::sigaction(signal, nullptr, &previous_[static_cast<std::size_t>(signal)]) == 0)
        order_[static_cast<std::size_t>(count_++)] = signal;
}

void SignalDispositions::recordAll() {
    for (int signal = 1; signal < NSIG; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP)
            record(signal);
}

void SignalDispositions::set(int signal, void (*handler)(int)) {
    record(signal);
    setDisposition(signal, handler);
}

void SignalDispositions::putBack() const {
    for (int i = count_; i-- > 0;) {
        const int signal = order_[static_cast<std::size_t>(i)];
        ::sigaction(signal, &previous_[static_cast<std::size_t>(signal)], nullptr);
    }
}

void SignalDispositions::forget() { count_ = 0; }

void recordStartupSignals() { startup.record(); }

void putBackStartupDispositions() { startup.dispositions.putBack(); }

const sigset_t& startupSignalMask() { return startup.mask; }

void putBackStartupSignals() {
    putBackStartupDispositions();
    ::sigprocmask(SIG_SETMASK, &startup.mask, nullptr);
}

} // namespace qx
