// The spooler's leader: a small process of ours that stands between the
// program and the spooler's shell, so that nothing the spooler starts can
// outlive the printout. It is forked with every signal blocked, and only
// async-signal-safe calls are made here. The shell and everything it starts
// run in a process group of their own, led by the shell. The leader waits for
// the shell, passes a SIGTERM on to the group, and hears of the program's
// death (PDEATHSIG); it then ends the whole group, whether the command has
// ended (with a job it left in the background), the printout was given up,
// or the program died in any way. As a child subreaper it adopts what the
// group leaves orphaned, so that it can reap it. A spooler that is to have
// the whole printout at once (SpoolerInput::WholeAtEnd) is started only at
// the end of it: until then the leader keeps what comes in memory, and an
// order to end then ends the leader alone, with nothing submitted.
#include "platform/posix/printer_spooler.h"

#include "platform/posix/monotonic_clock.h"
#include "platform/posix/signal_guard.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qx {

namespace {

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

// The signals that tell the leader to end, from the program or by its death.
sigset_t ordersToEnd() {
    sigset_t orders;
    sigemptyset(&orders);
    for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT})
        sigaddset(&orders, signal);
    return orders;
}

bool writeWhole(int fd, const char* bytes, ssize_t length) {
    while (length > 0) {
        const ssize_t put = ::write(fd, bytes, static_cast<std::size_t>(length));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        bytes += put;
        length -= put;
    }
    return true;
}

// What keepWholeInput met first.
enum class InputEnd { Ended, ToldToEnd, Failed };

// Reads the printout into `kept` until its end, then rewinds `kept` for the
// spooler to read; or stops when an order to end comes, which a signalfd
// hears since every signal is blocked here.
InputEnd keepWholeInput(int input, int kept) {
    const sigset_t orders = ordersToEnd();
    const int told = ::signalfd(-1, &orders, SFD_CLOEXEC);
    if (told < 0)
        return InputEnd::Failed;
    char buffer[16384];
    InputEnd end = InputEnd::Failed;
    for (;;) {
        pollfd entries[2] = {{input, POLLIN, 0}, {told, POLLIN, 0}};
        if (::poll(entries, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (entries[1].revents != 0) {
            end = InputEnd::ToldToEnd;
            break;
        }
        const ssize_t got = ::read(input, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0 && ::lseek(kept, 0, SEEK_SET) == 0)
            end = InputEnd::Ended;
        if (got <= 0 || !writeWhole(kept, buffer, got))
            break;
    }
    ::close(told);
    return end;
}

// Makes this process the leader: the program's start-up dispositions,
// SIGCHLD at its default, a session of its own, the program's death heard as
// a SIGTERM, and the group's orphans adopted.
void becomeLeader() {
    putBackStartupDispositions(); // every signal stays blocked here
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(SIGCHLD, &standard, nullptr); // the shell's end must be seen, here and in the shell
    // A session of its own: nothing of the spooler can reach the terminal.
    ::setsid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

// The shell in a group of its own, reading `input`. -1 when the program is
// already gone or the fork failed.
pid_t startShell(const LeaderStart& start, int input) {
    pid_t shell = ::getppid() == start.program ? ::fork() : -1;
    if (shell == 0) {
        ::setpgid(0, 0);
        // The spooler reads the pipe; what it says goes nowhere near the
        // screen: its output is dropped, its errors kept by the program.
        ::dup2(input, STDIN_FILENO);
        ::dup2(start.discardedOutput, STDOUT_FILENO);
        ::dup2(start.errors, STDERR_FILENO);
        closeDescriptorsFrom(3); // nothing of ours, the terminal least of all
        ::sigprocmask(SIG_SETMASK, &startupSignalMask(), nullptr);
        char* const arguments[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                                   const_cast<char*>(start.command), nullptr};
        ::execve("/bin/sh", arguments, start.environment);
        ::_exit(127);
    }
    return shell;
}

// What the wait for the shell met first.
enum class ShellWaitEnd { ShellEnded, ToldToEnd };

// Waits for the shell to end or for an order to end (from the program, or
// by its death), whichever comes first.
ShellWaitEnd waitForShellOrOrder(pid_t shell, int& shellStatus) {
    sigset_t awaited = ordersToEnd();
    sigaddset(&awaited, SIGCHLD);
    while (!reapEnded(shell, shellStatus)) {
        int signal = ::sigwaitinfo(&awaited, nullptr);
        if (signal > 0 && signal != SIGCHLD)
            return ShellWaitEnd::ToldToEnd;
    }
    return ShellWaitEnd::ShellEnded;
}

// What is left of the group is told to end, then killed.
void endGroup(pid_t shell, int& shellStatus) {
    ::kill(-shell, SIGTERM);
    ::kill(-shell, SIGCONT); // a stopped process would not see the SIGTERM
    if (!waitForGroupEnd(shell, LeaderGrace.count(), shell, shellStatus)) {
        ::kill(-shell, SIGKILL);
        waitForGroupEnd(shell, LeaderGrace.count(), shell, shellStatus);
    }
}

// Closes what /proc lists as open from `first` on, as it goes: a few calls
// however high the limit of descriptors (containers allow 2^30). False where
// the list cannot be read. Its records are read into a buffer of our own:
// nothing here allocates.
bool closeListedDescriptorsFrom(int first) {
    const int list = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (list < 0)
        return false;
    alignas(dirent64) char records[4096];
    for (;;) {
        const ssize_t got = ::getdents64(list, records, sizeof records);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(list);
            return false;
        }
        if (got == 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const auto* record = reinterpret_cast<const dirent64*>(records + at);
            at += record->d_reclen;
            int fd = 0;
            const char* digit = record->d_name;
            for (; *digit >= '0' && *digit <= '9' && fd < (INT_MAX - 9) / 10; ++digit)
                fd = fd * 10 + (*digit - '0');
            // "." and "..": no digits at all.
            if (digit != record->d_name && *digit == '\0' && fd >= first && fd != list)
                ::close(fd);
        }
    }
    ::close(list);
    return true;
}

} // namespace

void closeDescriptorsFrom(int first) {
    if (::close_range(static_cast<unsigned>(first), ~0U, 0) == 0)
        return;
    if (closeListedDescriptorsFrom(first))
        return;
    rlimit limit{};
    const rlim_t top = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                           ? limit.rlim_cur
                           : rlim_t{1} << 20;
    for (rlim_t fd = static_cast<rlim_t>(first); fd < top; ++fd)
        ::close(static_cast<int>(fd));
}

void runSpoolerLeader(const LeaderStart& start) {
    ::close(start.programsWriteEnd);
    becomeLeader();
    int input = start.input;
    // Where the printout cannot be kept, it goes to the spooler as it comes.
    const int kept = start.form == SpoolerInput::WholeAtEnd ? ::memfd_create("printout", MFD_CLOEXEC) : -1;
    if (kept >= 0) {
        const InputEnd end = keepWholeInput(start.input, kept);
        if (end == InputEnd::ToldToEnd)
            ::_exit(128 + SIGTERM); // nothing was started: nothing is submitted
        if (end == InputEnd::Failed)
            ::_exit(1);
        input = kept;
    }
    pid_t shell = startShell(start, input);
    // Nothing of ours stays open here: the pipes' ends must close with the
    // shell, or an early end of the spooler would not break our pipe.
    if (kept >= 0)
        ::close(kept);
    ::close(start.input);
    ::close(start.errors);
    ::close(start.discardedOutput);
    closeDescriptorsFrom(0);
    if (shell < 0)
        ::_exit(127);
    ::setpgid(shell, shell); // on both sides, so that the group exists before we signal it

    int shellStatus = 0;
    const bool told = waitForShellOrOrder(shell, shellStatus) == ShellWaitEnd::ToldToEnd;
    endGroup(shell, shellStatus);
    if (told)
        ::_exit(128 + SIGTERM);
    if (WIFEXITED(shellStatus))
        ::_exit(WEXITSTATUS(shellStatus));
    ::_exit(128 + WTERMSIG(shellStatus));
}

} // namespace qx
