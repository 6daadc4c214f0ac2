// The printer target: a file, a device or a spooler pipe behind "LPT1:".
// Writes never block for good: the descriptor is non-blocking and a write
// that makes no progress for the time-out is a device time-out. A parallel
// port that is off-line or out of paper does not fail its writes, it only
// stops taking bytes; its status register then tells which fault it is.
#include "platform/posix/printer_target.h"

#include "platform/posix/signal_guard.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/lp.h>
#include <optional>
#include <poll.h>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qx {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds BusyPause{10};
// A leader told to end gives its group LeaderGrace after SIGTERM, then kills
// it and waits for it at most LeaderGrace more; StopGrace is what we give
// the leader in turn before it is killed.
constexpr milliseconds LeaderGrace{500};
constexpr milliseconds StopGrace{1500};
static_assert(StopGrace > 2 * LeaderGrace);

ErrorCode printerCodeOf(int error) {
    return error == ENOSPC ? ErrorCode::OutOfPaper : ErrorCode::DeviceFault;
}

// What a stalled parallel port says about itself; a time-out when it says nothing.
ErrorCode stalledPortCode(int fd) {
    struct stat info {};
    int status = 0;
    if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode) || ::ioctl(fd, LPGETSTATUS, &status) != 0)
        return ErrorCode::DeviceTimeout;
    if (status & LP_POUTPA)
        return ErrorCode::OutOfPaper;
    if (!(status & LP_PSELECD) || !(status & LP_PERRORP))
        return ErrorCode::DeviceFault;
    return ErrorCode::DeviceTimeout;
}

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// ---- the spooler's leader ---------------------------------------------------
// A process of ours between the program and the spooler's shell, forked with
// every signal blocked. The shell and everything it starts run in a process
// group of their own, whose leader the shell is; the leader process waits for
// the shell, passes SIGTERM on to the group, learns of the program's death
// (PDEATHSIG), and so ends the whole group: once the command has ended (a job
// it put in the background included), when the printout is given up, and
// when the program dies, however it dies. It adopts what the group leaves
// orphaned (a child subreaper), so that it can reap it. Only
// async-signal-safe calls are made here.

// Reaps every child that has ended; true when `shell` was among them.
bool reapEnded(pid_t shell, int& shellStatus) {
    bool shellEnded = false;
    int status = 0;
    for (pid_t done; (done = ::waitpid(-1, &status, WNOHANG)) > 0;)
        if (done == shell) {
            shellStatus = status;
            shellEnded = true;
        }
    return shellEnded;
}

bool groupGone(pid_t group) { return ::kill(-group, 0) != 0 && errno == ESRCH; }

// Waits for the group to be gone, reaping what it leaves to us; false when
// the time passed first.
bool waitForGroupEnd(pid_t group, long milliseconds, pid_t shell, int& shellStatus) {
    const long deadline = monotonicMilliseconds() + milliseconds;
    sigset_t children;
    sigemptyset(&children);
    sigaddset(&children, SIGCHLD);
    for (;;) {
        reapEnded(shell, shellStatus);
        if (groupGone(group))
            return true;
        long left = deadline - monotonicMilliseconds();
        if (left <= 0)
            return false;
        timespec slice{0, std::min(left, 10L) * 1000000L};
        ::sigtimedwait(&children, nullptr, &slice);
    }
}

[[noreturn]] void runSpoolerLeader(pid_t program, int input, int quiet, const char* command) {
    putBackStartupDispositions(); // every signal stays blocked here
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(SIGCHLD, &standard, nullptr); // the shell's end must be seen, here and in the shell
    // A session of its own: nothing of the spooler can reach the terminal.
    ::setsid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    pid_t shell = ::getppid() == program ? ::fork() : -1;
    if (shell == 0) {
        ::setpgid(0, 0);
        // The spooler reads the pipe; what it says goes nowhere near the screen.
        ::dup2(input, STDIN_FILENO);
        ::dup2(quiet, STDOUT_FILENO);
        ::dup2(quiet, STDERR_FILENO);
        ::close_range(3, ~0U, 0); // nothing of ours, the terminal least of all
        ::sigprocmask(SIG_SETMASK, &startupSignalMask(), nullptr);
        ::execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Nothing of ours stays open here: the pipe's end must close with the shell.
    ::close_range(0, ~0U, 0);
    if (shell < 0)
        ::_exit(127);
    ::setpgid(shell, shell); // on both sides, so that the group exists before we signal it

    sigset_t awaited;
    sigemptyset(&awaited);
    for (int signal : {SIGCHLD, SIGTERM, SIGHUP, SIGINT, SIGQUIT})
        sigaddset(&awaited, signal);
    int shellStatus = 0;
    bool told = false; // to end: by the program, or by its death
    while (!reapEnded(shell, shellStatus)) {
        int signal = ::sigwaitinfo(&awaited, nullptr);
        if (signal > 0 && signal != SIGCHLD) {
            told = true;
            break;
        }
    }
    // What is left of the group is told to end, then killed.
    ::kill(-shell, SIGTERM);
    ::kill(-shell, SIGCONT); // a stopped process would not see the SIGTERM
    if (!waitForGroupEnd(shell, LeaderGrace.count(), shell, shellStatus)) {
        ::kill(-shell, SIGKILL);
        waitForGroupEnd(shell, LeaderGrace.count(), shell, shellStatus);
    }
    if (told)
        ::_exit(128 + SIGTERM);
    if (WIFEXITED(shellStatus))
        ::_exit(WEXITSTATUS(shellStatus));
    ::_exit(128 + WTERMSIG(shellStatus));
}

class TargetChannel : public PrinterChannel {
  public:
    TargetChannel(PrinterRoute route, milliseconds timeout) : route_(std::move(route)), timeout_(timeout) {}
    ~TargetChannel() override {
        // Dropped without close: the program is ending by unwinding. Nobody
        // is asked any more, and a spooler is stopped rather than waited for.
        waitHook_ = nullptr;
        stopSpooler_ = true;
        try {
            finish(0);
        } catch (const Failure&) {
            // A channel dropped without close has nobody left to tell.
        }
    }
    TargetChannel(const TargetChannel&) = delete;
    TargetChannel& operator=(const TargetChannel&) = delete;

    void setWaitHook(PrinterWaitHook hook) override { waitHook_ = std::move(hook); }

    void write(std::string_view bytes, ErrorLocation where) override {
        if (givenUp_)
            return;
        if (!started_)
            start(where);
        if (fd_ < 0)
            throw Failure{ErrorCode::DeviceFault, where};
        const char* next = bytes.data();
        std::size_t left = bytes.size();
        Clock::time_point deadline = Clock::now() + timeout_;
        Clock::time_point nextAsk = Clock::now() + PrinterWaitSlice;
        bool pollSaidReady = false;
        while (left > 0) {
            ssize_t written = ::write(fd_, next, left);
            if (written > 0) {
                next += written;
                left -= static_cast<std::size_t>(written);
                deadline = Clock::now() + timeout_;
                pollSaidReady = false;
                continue;
            }
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                fail(printerCodeOf(errno), where);
            if (Clock::now() >= nextAsk) {
                if (askWhetherToWait(deadline) == PrinterWait::GiveUp)
                    return giveUp();
                nextAsk = Clock::now() + PrinterWaitSlice;
            }
            Clock::time_point now = Clock::now();
            if (now >= deadline)
                fail(stalledPortCode(fd_), where);
            // A device without poll support says "ready" at once; do not spin on it.
            if (pollSaidReady)
                std::this_thread::sleep_for(BusyPause);
            auto wait = std::chrono::duration_cast<milliseconds>(std::min(deadline, nextAsk) - now);
            int waitMilliseconds = static_cast<int>(std::max<milliseconds::rep>(wait.count(), 0));
            pollfd entry{fd_, POLLOUT, 0};
            pollSaidReady = ::poll(&entry, 1, waitMilliseconds + 1) > 0;
        }
    }

    void close(ErrorLocation where) override { finish(where); }

  private:
    [[noreturn]] void fail(ErrorCode code, ErrorLocation where) {
        if (code == ErrorCode::DeviceTimeout || code == ErrorCode::DeviceFault)
            stopSpooler_ = true; // it does not take our bytes; do not wait for it at close
        throw Failure{code, where};
    }

    // The wait hook, if any; the time it takes (a question answered, say)
    // does not count against the printer.
    PrinterWait askWhetherToWait(Clock::time_point& deadline) {
        if (!waitHook_)
            return PrinterWait::GoOn;
        Clock::time_point asked = Clock::now();
        PrinterWait answer = waitHook_();
        deadline += Clock::now() - asked;
        return answer;
    }

    // The user gave the printout up while the printer kept us waiting: the
    // spooler is told to end now, and no more bytes are sent.
    void giveUp() {
        givenUp_ = true;
        stopSpooler_ = true;
        if (child_ > 0)
            signalSpooler(SIGTERM);
    }

    // The spooler's leader passes a SIGTERM on to the spooler's group.
    void signalSpooler(int signal) {
        ::kill(child_, signal);
        ::kill(child_, SIGCONT); // a stopped leader would not see the signal
    }

    void start(ErrorLocation where) {
        started_ = true;
        ignoreBrokenPipes();
        if (route_.kind == PrinterRoute::Kind::Path)
            openPath(where);
        else
            startSpooler(where);
    }

    void openPath(ErrorLocation where) {
        fd_ = ::open(route_.target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                     0666);
        if (fd_ < 0)
            throw Failure{ErrorCode::DeviceFault, where};
    }

    void startSpooler(ErrorLocation where) {
        if (route_.target.find_first_not_of(" \t") == std::string::npos)
            throw Failure{ErrorCode::DeviceFault, where};
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            throw Failure{ErrorCode::DeviceFault, where};
        int quiet = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        // The spooler's exit status must reach us, whatever our caller did to
        // SIGCHLD (ignored, children are reaped unseen and waitpid fails).
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigemptyset(&standard.sa_mask);
        childSignalSaved_ = ::sigaction(SIGCHLD, &standard, &savedChildSignal_) == 0;
        // No handler of ours may run in the child before it has put the
        // dispositions back; and an ending signal must find the group named.
        sigset_t all, previous;
        ::sigfillset(&all);
        ::sigprocmask(SIG_BLOCK, &all, &previous);
        const pid_t parent = ::getpid();
        pid_t child = quiet < 0 ? -1 : ::fork();
        if (child == 0)
            runSpoolerLeader(parent, ends[0], quiet, route_.target.c_str());
        if (child > 0)
            setGroupToEndWithProgram(child);
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        ::close(ends[0]);
        if (quiet >= 0)
            ::close(quiet);
        if (child < 0) {
            ::close(ends[1]);
            putBackChildSignal();
            throw Failure{ErrorCode::DeviceFault, where};
        }
        child_ = child;
        fd_ = ends[1];
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }

    void putBackChildSignal() {
        if (childSignalSaved_) {
            ::sigaction(SIGCHLD, &savedChildSignal_, nullptr);
            childSignalSaved_ = false;
        }
    }

    void ignoreBrokenPipes() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        pipeSignalSaved_ = ::sigaction(SIGPIPE, &ignore, &savedPipeSignal_) == 0;
    }

    enum class SpoolerEnd { Succeeded, Failed, Killed, Lost };

    // Waits for the spooler to end: for at most the time-out, the wait hook
    // asked meanwhile; one that is being stopped gets its leader's grace
    // after SIGTERM. A spooler that does not end is killed.
    SpoolerEnd reapSpooler() {
        int status = 0;
        SpoolerEnd end = SpoolerEnd::Lost;
        Clock::time_point deadline = Clock::now() + (stopSpooler_ ? StopGrace : timeout_);
        Clock::time_point nextAsk = Clock::now() + PrinterWaitSlice;
        if (stopSpooler_)
            signalSpooler(SIGTERM);
        for (;;) {
            pid_t done = ::waitpid(child_, &status, WNOHANG);
            if (done == child_) {
                end = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? SpoolerEnd::Succeeded
                                                                   : SpoolerEnd::Failed;
                break;
            }
            if (done < 0 && errno != EINTR)
                break; // its status is gone (ECHILD): nothing says it printed
            if (!stopSpooler_ && Clock::now() >= nextAsk) {
                if (askWhetherToWait(deadline) == PrinterWait::GiveUp) {
                    giveUp();
                    deadline = Clock::now() + StopGrace;
                }
                nextAsk = Clock::now() + PrinterWaitSlice;
            }
            if (Clock::now() >= deadline) {
                // Told to end, the leader ends its group and itself within
                // StopGrace; this is for the spooler that does not end.
                signalSpooler(stopSpooler_ ? SIGKILL : SIGTERM);
                if (!stopSpooler_) {
                    stopSpooler_ = true;
                    deadline = Clock::now() + StopGrace;
                    continue;
                }
                ::waitpid(child_, &status, 0);
                end = SpoolerEnd::Killed;
                break;
            }
            std::this_thread::sleep_for(BusyPause);
        }
        child_ = -1;
        setGroupToEndWithProgram(0);
        putBackChildSignal();
        return end;
    }

    // Closes what was opened; the first fault met is thrown after everything
    // is released. A printout given up has no fault to tell.
    void finish(ErrorLocation where) {
        std::optional<ErrorCode> fault;
        if (fd_ >= 0) {
            if (::close(fd_) != 0 && errno != EINTR)
                fault = printerCodeOf(errno);
            fd_ = -1;
        }
        if (child_ > 0) {
            bool stopped = stopSpooler_;
            SpoolerEnd end = reapSpooler();
            if (!fault && !stopped && end != SpoolerEnd::Succeeded)
                fault = end == SpoolerEnd::Killed || stopSpooler_ ? ErrorCode::DeviceTimeout
                                                                   : ErrorCode::DeviceFault;
        }
        if (pipeSignalSaved_) {
            ::sigaction(SIGPIPE, &savedPipeSignal_, nullptr);
            pipeSignalSaved_ = false;
        }
        if (fault && !givenUp_)
            throw Failure{*fault, where};
    }

    PrinterRoute route_;
    milliseconds timeout_;
    bool started_ = false;
    int fd_ = -1;
    pid_t child_ = -1;
    bool stopSpooler_ = false;
    bool givenUp_ = false;
    PrinterWaitHook waitHook_;
    bool pipeSignalSaved_ = false;
    struct sigaction savedPipeSignal_ {};
    bool childSignalSaved_ = false;
    struct sigaction savedChildSignal_ {};
};

} // namespace

PrinterRoute choosePrinterRoute(const char* setting, const char* searchPath) {
    if (setting && *setting) {
        std::string_view value(setting);
        if (value.front() == '|')
            return {PrinterRoute::Kind::Command, std::string(value.substr(1))};
        return {PrinterRoute::Kind::Path, std::string(value)};
    }
    std::string_view path = searchPath ? searchPath : "";
    while (!path.empty()) {
        std::size_t colon = path.find(':');
        std::string_view folder = path.substr(0, colon);
        path = colon == std::string_view::npos ? std::string_view() : path.substr(colon + 1);
        // An empty entry would mean the current directory: not a place to look for a spooler.
        if (!folder.empty() && isExecutableFile(std::string(folder) + "/lp"))
            return {PrinterRoute::Kind::Command, DefaultSpooler};
    }
    return {PrinterRoute::Kind::Path, FallbackPrinterFile};
}

std::unique_ptr<PrinterChannel> openPrinterRoute(PrinterRoute route, milliseconds writeTimeout) {
    return std::make_unique<TargetChannel>(std::move(route), writeTimeout);
}

std::unique_ptr<PrinterChannel> PrinterTarget::open(ErrorLocation) {
    return openPrinterRoute(choosePrinterRoute(std::getenv(PrinterVariable), std::getenv("PATH")),
                            writeTimeout_);
}

} // namespace qx
