// The spooler behind "LPT1:" against real commands in the test's own
// temporary directory: its pipe, its time-outs and waits, and that nothing of
// its process group outlives the printout or the program.
#include "platform/posix/printer_target.h"

#include "platform/posix/printer_spooler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <optional>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "child_process.h"
#include "printer_test_support.h"

namespace qx {
namespace {

using namespace printer_tests;

TEST(PrinterSpooler, PipesTheBytesToTheCommand) {
    TempDir dir;
    std::string spooler = dir.script("spool", "cat > \"$1\"");
    EXPECT_EQ(printTo(command("'" + spooler + "' '" + dir.file("job") + "'"), Sample), std::nullopt);
    EXPECT_EQ(dir.read("job"), Sample);
}

TEST(PrinterSpooler, TheSpoolerGetsNoOtherDescriptorOfOurs) {
    TempDir dir;
    int ours = ::open(dir.file("held").c_str(), O_WRONLY | O_CREAT, 0600); // inheritable
    ASSERT_GE(ours, 3);
    std::string list = "cat >/dev/null; for f in /proc/$$/fd/*; do readlink \"$f\"; done > '" +
                       dir.file("fds") + "'; true";
    EXPECT_EQ(printTo(command(list), Sample), std::nullopt);
    ::close(ours);
    std::string seen = dir.read("fds");
    EXPECT_NE(seen.find("/dev/null"), std::string::npos) << seen;
    EXPECT_EQ(seen.find(dir.file("held")), std::string::npos) << seen;
}

TEST(PrinterSpooler, FailuresOfTheSpoolerAreFaults) {
    TempDir dir;
    struct Case {
        std::string command;
        ErrorCode code;
    };
    const Case cases[] = {
        {"cat > /dev/null; exit 1", ErrorCode::DeviceFault},           // known only at close
        {dir.file("no-such-spooler"), ErrorCode::DeviceFault},         // cannot start
        {"exit 0", ErrorCode::DeviceFault},                            // never reads: broken pipe
        {"   ", ErrorCode::DeviceFault},                               // no command at all
        {"kill -KILL $$", ErrorCode::DeviceFault},                     // ended by a signal
    };
    std::string big(300000, 'y');
    for (const Case& c : cases)
        EXPECT_EQ(printTo(command(c.command), big), c.code) << c.command;
}

TEST(PrinterSpooler, ASpoolerThatStopsReadingTimesOutAndIsStopped) {
    TempDir dir;
    std::string big(300000, 'z');
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(printTo(command("sleep 30"), big, Short), ErrorCode::DeviceTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// The process id a spooler wrote to the file, waiting for it a while.
std::optional<pid_t> pidIn(const std::string& file) {
    for (int tries = 0; tries < 500; ++tries) {
        std::ifstream in(file);
        long pid = 0;
        if (in >> pid && pid > 1)
            return static_cast<pid_t>(pid);
        std::this_thread::sleep_for(milliseconds(10));
    }
    return std::nullopt;
}

// Whether a process of the group is alive (zombies count as ended).
bool groupAlive(pid_t group) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat) || stat.rfind(')') == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(stat.rfind(')') + 1));
        char state = 0;
        long parent = 0, processGroup = 0;
        if (fields >> state >> parent >> processGroup && processGroup == group && state != 'Z')
            return true;
    }
    return false;
}

bool groupEnds(pid_t group) {
    for (int tries = 0; tries < 500 && groupAlive(group); ++tries)
        std::this_thread::sleep_for(milliseconds(10));
    return !groupAlive(group);
}

TEST(PrinterSpooler, TheWaitHookIsAskedWhileAWriteWaitsAndItsTimeIsNotThePrinters) {
    TempDir dir;
    auto channel = openPrinterRoute(
        command("echo $$ > '" + dir.file("pid") + "'; exec sleep 30"), asPcBytes(milliseconds(400)));
    int calls = 0;
    channel->setWaitHook([&] {
        // The first answer takes longer than the time-out, as a question may.
        if (++calls == 1)
            std::this_thread::sleep_for(milliseconds(600));
        return calls < 2 ? PrinterWait::GoOn : PrinterWait::GiveUp;
    });
    std::string big(300000, 'w');
    EXPECT_EQ(faultOf([&] { channel->write(big, {}, 1); }), std::nullopt);
    EXPECT_EQ(calls, 2);
    std::optional<pid_t> pid = pidIn(dir.file("pid"));
    ASSERT_TRUE(pid);
    // Given up: no more bytes are taken, the close tells no fault, the spooler is gone.
    EXPECT_EQ(faultOf([&] { channel->write(Sample, {}, 2); }), std::nullopt);
    EXPECT_EQ(faultOf([&] { channel->close(3); }), std::nullopt);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(groupEnds(*pid));
}

TEST(PrinterSpooler, AWaitHookThatWaitsOnLeavesTheTimeOut) {
    auto channel = openPrinterRoute(command("sleep 30"), asPcBytes(Short));
    int calls = 0;
    channel->setWaitHook([&] {
        ++calls;
        return PrinterWait::GoOn;
    });
    std::string big(300000, 'v');
    EXPECT_EQ(faultOf([&] { channel->write(big, {}, 1); }), ErrorCode::DeviceTimeout);
    EXPECT_GE(calls, 2);
    EXPECT_EQ(faultOf([&] { channel->close(2); }), std::nullopt);
}

TEST(PrinterSpooler, TheCloseAsksTheHookWhileTheSpoolerRunsAndGivingUpStopsIt) {
    TempDir dir;
    auto channel = openPrinterRoute(
        command("echo $$ > '" + dir.file("pid") + "'; cat > /dev/null; exec sleep 30"), asPcBytes(Patient));
    int calls = 0;
    channel->setWaitHook([&] { return ++calls < 3 ? PrinterWait::GoOn : PrinterWait::GiveUp; });
    EXPECT_EQ(faultOf([&] { channel->write(Sample, {}, 1); }), std::nullopt);
    std::optional<pid_t> pid = pidIn(dir.file("pid"));
    ASSERT_TRUE(pid);
    EXPECT_EQ(faultOf([&] { channel->close(2); }), std::nullopt);
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(groupEnds(*pid));
}

TEST(PrinterSpooler, AChannelDroppedWithoutCloseStopsTheSpoolersGroupWithoutWaitingForIt) {
    // The program ends by unwinding in the middle of a printout.
    TempDir dir;
    const milliseconds patient{60000};
    auto channel = openPrinterRoute(
        command("echo $$ > '" + dir.file("pid") + "'; sleep 30 & exec sleep 30"), asPcBytes(patient));
    int calls = 0;
    channel->setWaitHook([&] {
        ++calls;
        return PrinterWait::GoOn;
    });
    channel->write(Sample, {}, 1);
    std::optional<pid_t> pid = pidIn(dir.file("pid"));
    ASSERT_TRUE(pid);
    ASSERT_TRUE(groupAlive(*pid));
    auto dropped = std::chrono::steady_clock::now();
    channel.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - dropped, patient / 6);
    EXPECT_EQ(calls, 0); // nobody is asked on the way out
    EXPECT_TRUE(groupEnds(*pid));
}

// Commands whose processes the shell does not replace: a pipeline, a command
// after the one that reads, a job left in the background.
const char* const SpoolersOfManyProcesses[] = {
    "sleep 30 | cat",
    "cat > /dev/null; sleep 30",
    "sleep 31 & cat > /dev/null",
};

TEST(PrinterSpooler, AProgramKilledOutrightTakesAllOfItsSpoolerAlong) {
    for (const char* spooler : SpoolersOfManyProcesses) {
        TempDir dir;
        const std::string pidFile = dir.file("pid");
        const std::string line = "echo $$ > '" + pidFile + "'; " + spooler;
        pid_t program = ::fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            auto channel = openPrinterRoute(command(line), asPcBytes(Patient));
            channel->write(Sample, {}, 1);
            pidIn(pidFile);
            ::raise(SIGKILL);
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(program, &status, 0), program);
        ASSERT_TRUE(WIFSIGNALED(status));
        std::optional<pid_t> pid = pidIn(pidFile);
        ASSERT_TRUE(pid) << spooler;
        EXPECT_TRUE(groupEnds(*pid)) << spooler;
    }
}

TEST(PrinterSpooler, NothingOfItsGroupOutlivesAPrintoutThatEnded) {
    TempDir dir;
    auto channel = openPrinterRoute(
        command("echo $$ > '" + dir.file("pid") + "'; sleep 31 & cat > /dev/null"), asPcBytes(Patient));
    EXPECT_EQ(faultOf([&] { channel->write(Sample, {}, 1); }), std::nullopt);
    std::optional<pid_t> pid = pidIn(dir.file("pid"));
    ASSERT_TRUE(pid);
    EXPECT_EQ(faultOf([&] { channel->close(2); }), std::nullopt);
    // Ended with the close, not later.
    EXPECT_FALSE(groupAlive(*pid));
}

TEST(PrinterSpooler, ASpoolerDeafToSigtermIsKilledWhenThePrintoutIsGivenUp) {
    TempDir dir;
    auto channel = openPrinterRoute(
        command("echo $$ > '" + dir.file("pid") + "'; trap '' TERM; cat > /dev/null; sleep 30"),
        asPcBytes(Patient));
    channel->setWaitHook([] { return PrinterWait::GiveUp; });
    channel->write(Sample, {}, 1);
    std::optional<pid_t> pid = pidIn(dir.file("pid"));
    ASSERT_TRUE(pid);
    auto closing = std::chrono::steady_clock::now();
    EXPECT_EQ(faultOf([&] { channel->close(2); }), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(3));
    EXPECT_FALSE(groupAlive(*pid));
}

TEST(PrinterSpooler, ASpoolerThatEndsAWhileAfterItsInputIsNoFault) {
    // Well within the time-out, yet longer than the grace of a spooler told to end.
    EXPECT_EQ(printTo(command("cat > /dev/null; sleep 2"), Sample), std::nullopt);
}

// Told to end at the close because it outlasted the time-out, a spooler
// whose shell then exits well has still not printed: the leader's own
// status says that it was told to end.
TEST(PrinterSpooler, ASpoolerThatExitsWellOnceToldToEndAfterTheTimeOutTimedOut) {
    // Silent, so that the reason is ours: its shell would say "Terminated".
    const std::string line = "cat > /dev/null; trap 'exit 0' TERM; exec 2> /dev/null; sleep 30";
    EndNotes notes;
    PrintoutSetup setup = asPcBytes(milliseconds(2000));
    setup.notes = &notes;
    auto channel = openPrinterRoute(command(line), setup);
    ASSERT_EQ(faultOf([&] { channel->write(Sample, {}, 1); }), std::nullopt);
    EXPECT_EQ(faultOf([&] { channel->close(2); }), ErrorCode::DeviceTimeout);
    EXPECT_EQ(notes.lines(),
              std::vector<std::string>{"the last printout failed: |" + line + ": did not end within 2 seconds"});
}

TEST(PrinterSpooler, EveryStepOfProgressRenewsTheTimeOut) {
    // A slow printer: 64 KiB every 100 ms, the whole printout far longer than
    // the time-out; what is left in the pipe at the close goes in one step.
    const std::string slowReader =
        "while [ \"$(head -c 65536 | wc -c)\" -gt 0 ]; do sleep 0.1; done";
    std::string big(1024 * 1024, 's');
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(printTo(command(slowReader), big, milliseconds(1000)), std::nullopt);
    EXPECT_GT(std::chrono::steady_clock::now() - started, milliseconds(1500));
}

TEST(PrinterSpooler, ItsStatusCountsWhenSigchldWasIgnoredAtStart) {
    // Some supervisors start their programs so.
    struct Case {
        const char* command;
        std::optional<ErrorCode> fault;
    } cases[] = {
        {"cat > /dev/null; exit 3", ErrorCode::DeviceFault},
        {"cat > /dev/null", std::nullopt},
    };
    for (const Case& c : cases) {
        struct sigaction ignore {}, before {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGCHLD, &ignore, &before);
        std::optional<ErrorCode> fault = printTo(command(c.command), Sample);
        struct sigaction after {};
        ::sigaction(SIGCHLD, &before, &after);
        EXPECT_EQ(fault, c.fault) << c.command;
        EXPECT_EQ(after.sa_handler, SIG_IGN) << "put back after the printout";
    }
}

TEST(PrinterSpooler, ItsOutputNeverReachesOurs) {
    TempDir dir;
    std::fflush(nullptr);
    int savedOut = ::dup(STDOUT_FILENO), savedErr = ::dup(STDERR_FILENO);
    int capture = ::open(dir.file("screen").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(capture, STDOUT_FILENO);
    ::dup2(capture, STDERR_FILENO);
    auto fault = printTo(command("cat >/dev/null; echo spooler talk; echo spooler error >&2"), Sample);
    ::dup2(savedOut, STDOUT_FILENO);
    ::dup2(savedErr, STDERR_FILENO);
    ::close(capture);
    ::close(savedOut);
    ::close(savedErr);
    EXPECT_EQ(fault, std::nullopt);
    EXPECT_EQ(dir.read("screen"), "");
}

TEST(PrinterSpooler, BrokenPipesDoNotKillAndTheSignalIsPutBack) {
    struct sigaction before {};
    ::sigaction(SIGPIPE, nullptr, &before);
    std::string big(300000, 'p');
    EXPECT_EQ(printTo(command("exit 0"), big), ErrorCode::DeviceFault);
    struct sigaction after {};
    ::sigaction(SIGPIPE, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// The leader's end is the printout's: ended from outside, or its status
// taken by someone else, it says nothing of a printout that succeeded.
TEST(PrinterSpooler, ALeaderKilledFromOutsideOrWhoseStatusIsLostIsNoPrintoutThatSucceeded) {
    struct Case {
        const char* what;
        const char* spooler; // what the spooler does once its leader's id is written
        int signal;          // sent to the leader; 0: its status reaped by us instead
        const char* reason;
    } cases[] = {
        {"killed", "exec cat > /dev/null", SIGKILL, "ended by signal 9"},
        {"terminated", "exec cat > /dev/null", SIGTERM, "ended by signal 15"},
        {"reaped elsewhere", "exec 0<&-", 0, "its exit status was lost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string line = "echo $PPID > '" + dir.file("leader") + "'; " + c.spooler;
        EndNotes notes;
        PrintoutSetup setup = asPcBytes(Patient);
        setup.notes = &notes;
        auto channel = openPrinterRoute(command(line), setup);
        ASSERT_EQ(faultOf([&] { channel->write(Sample, {}, 1); }), std::nullopt);
        std::optional<pid_t> leader = pidIn(dir.file("leader"));
        ASSERT_TRUE(leader);
        int status = 0;
        if (c.signal != 0)
            ::kill(*leader, c.signal);
        else
            ASSERT_EQ(::waitpid(*leader, &status, 0), *leader); // it succeeded, and we took that away
        EXPECT_EQ(faultOf([&] { channel->close(2); }), ErrorCode::DeviceFault);
        EXPECT_EQ(notes.lines(),
                  std::vector<std::string>{"the last printout failed: |" + line + ": " + c.reason});
    }
}

// ---- an old kernel --------------------------------------------------------

// Makes close_range fail as on kernels before 5.9, in this process and the
// ones it starts; false where that cannot be done.
bool withoutCloseRange() {
#ifdef __NR_close_range
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close_range, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0 &&
           ::syscall(__NR_close_range, 3, 3, 0) != 0 && errno == ENOSYS;
#else
    return false;
#endif
}

// Kills the process that closes a descriptor from `bound` on (a negative one
// aside), in this process and the ones it starts: a closing that walks the
// whole limit of descriptors dies by it, one that closes what is open does
// not. False where that cannot be done.
bool killedByClosingFrom(unsigned bound) {
    // The descriptor is the low half of the first argument.
    constexpr unsigned low = offsetof(seccomp_data, args[0]) +
                             (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? sizeof(std::uint32_t) : 0);
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close, 0, 4),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low),
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x80000000U, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, bound, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// The highest descriptor open in this process.
int highestOpenDescriptor() {
    int highest = 2;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd"))
        highest = std::max(highest, std::stoi(entry.path().filename().string()));
    return highest;
}

TEST(PrinterSpooler, WithoutCloseRangeTheSpoolerGetsNoOtherDescriptorOfOurs) {
    constexpr int Cannot = 20, Listed = 21, Fault = 22;
    TempDir dir;
    const int result = testing::runInChild([&] {
        if (!withoutCloseRange())
            return Cannot;
        // Inheritable, low and of several digits.
        int held = ::open(dir.file("held").c_str(), O_WRONLY | O_CREAT, 0600);
        if (held < 3 || ::dup2(held, 10) != 10 || ::dup2(held, 123) != 123)
            return Cannot;
        std::string list = "cat >/dev/null; for f in /proc/$$/fd/*; do readlink \"$f\"; done > '" +
                           dir.file("fds") + "'; true";
        return printTo(command(list), Sample) ? Fault : Listed;
    });
    if (result == Cannot)
        GTEST_SKIP() << "close_range cannot be made to fail here (no seccomp)";
    ASSERT_EQ(result, Listed);
    std::string seen = dir.read("fds");
    EXPECT_NE(seen.find("/dev/null"), std::string::npos) << seen;
    EXPECT_EQ(seen.find(dir.file("held")), std::string::npos) << seen;
}

// A container may allow 2^30 descriptors: the closing must not try each.
TEST(PrinterSpooler, WithoutCloseRangeAHighLimitOfDescriptorsCostsNoCloseBeyondTheOpenOnes) {
    constexpr int Cannot = 20, LowLimit = 21, Printed = 22, Fault = 23;
    constexpr unsigned Bound = 1024; // above what the test, the leader and the shell open
    TempDir dir;
    const std::string job = dir.file("job");
    const int result = testing::runInChild([&] {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur <= Bound ||
            highestOpenDescriptor() >= static_cast<int>(Bound))
            return LowLimit;
        if (!withoutCloseRange() || !killedByClosingFrom(Bound))
            return Cannot;
        std::optional<ErrorCode> fault = printTo(command("cat > '" + job + "'"), Sample);
        return !fault && dir.read("job") == Sample ? Printed : Fault;
    });
    if (result == Cannot)
        GTEST_SKIP() << "close_range cannot be made to fail here (no seccomp)";
    if (result == LowLimit)
        GTEST_SKIP() << "the hard limit of descriptors is no higher than " << Bound;
    EXPECT_EQ(result, Printed) << "a close beyond the open descriptors killed the leader or the shell";
}

// Hides /proc under an empty file system, in a mount namespace of this
// process's own; false where that cannot be done. Its mounts are made
// private first, so that nothing reaches the machine's namespace: all of
// them, or where the root is no mount (a chroot) those below /proc.
bool withoutProc() {
    if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    const bool kept = ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 ||
                      ::mount(nullptr, "/proc", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return kept && ::mount("none", "/proc", "tmpfs", 0, nullptr) == 0 && !fs::exists("/proc/self/fd");
}

// What a child's printout through a spooler that reads it all and then
// fails saying why shows of the spooler's descriptors: its input and its
// standard error both stay its own.
enum KeptThrough { CannotHere = 20, InputAndWords, NoInput, NoWords };

int keptThroughASpooler(const TempDir& dir) {
    std::string printout;
    for (int i = 0; printout.size() < 200000; ++i)
        printout += "line " + std::to_string(i) + "\r\n";
    EndNotes notes;
    PrintoutSetup setup = asPcBytes(Patient);
    setup.notes = &notes;
    auto channel =
        openPrinterRoute(command("cat > '" + dir.file("job") + "'; echo 'lp: the end' >&2; exit 1"), setup);
    faultOf([&] { channel->write(printout, {}, 1); });
    faultOf([&] { channel->close(2); });
    if (dir.read("job") != printout)
        return NoInput;
    return notes.lines() == std::vector<std::string>{"the last printout failed: lp: the end"} ? InputAndWords
                                                                                             : NoWords;
}

TEST(PrinterSpooler, WithoutCloseRangeTheSpoolerKeepsItsInputAndItsErrors) {
    TempDir dir;
    const int result =
        testing::runInChild([&] { return withoutCloseRange() ? keptThroughASpooler(dir) : CannotHere; });
    if (result == CannotHere)
        GTEST_SKIP() << "close_range cannot be made to fail here (no seccomp)";
    EXPECT_EQ(result, InputAndWords)
        << (result == NoInput ? "the spooler read another text" : "its words were lost");
}

TEST(PrinterSpooler, WithoutCloseRangeNorProcTheSpoolerKeepsItsInputAndItsErrors) {
    TempDir dir;
    const int result = testing::runInChild(
        [&] { return withoutProc() && withoutCloseRange() ? keptThroughASpooler(dir) : CannotHere; });
    if (result == CannotHere)
        GTEST_SKIP() << "no mount namespace of our own with /proc hidden, or no seccomp";
    EXPECT_EQ(result, InputAndWords)
        << (result == NoInput ? "the spooler read another text" : "its words were lost");
}

TEST(PrinterSpooler, WithoutCloseRangeASpoolerThatLetsItsInputGoBreaksThePipeAtOnce) {
    constexpr int Cannot = 20, BrokePipe = 21, TimedOut = 22, Other = 23;
    const int result = testing::runInChild([] {
        if (!withoutCloseRange())
            return Cannot;
        // The spooler closes its input and goes on; the printout outgrows
        // the pipe. Only a leader that kept the pipe's read end would hold it.
        std::optional<ErrorCode> fault =
            printTo(command("exec 0<&-; sleep 5"), std::string(300000, 'e'), milliseconds(2000));
        return fault == ErrorCode::DeviceFault ? BrokePipe : fault == ErrorCode::DeviceTimeout ? TimedOut : Other;
    });
    if (result == Cannot)
        GTEST_SKIP() << "close_range cannot be made to fail here (no seccomp)";
    EXPECT_EQ(result, BrokePipe) << (result == TimedOut ? "the leader kept the pipe open" : "");
}

// A cancelled printout: the spooler is ended before the end of its input, so
// that it never sees it; whatever it does on a SIGTERM, it ends without
// submitting. A spooler named lp is not even started. The cancel tells no
// fault, and a closed printout still ends as before.
TEST(PrinterSpooler, ACancelledPrintoutNeverReachesTheEndOfItsSpoolersInput) {
    TempDir dir;
    const std::string end = "'" + dir.file("end") + "'";
    const std::string ready = "'" + dir.file("ready") + "'"; // its trap is set
    // Deaf to SIGTERM: once started, it would say so whatever came after.
    const std::string lp =
        dir.script("lp", "trap '' TERM; echo started > " + end + "; cat > /dev/null; echo eof >> " + end);
    struct Case {
        const char* what;
        std::string command;
        bool cancelled;
        std::string ended; // what the spooler wrote in the end file
    };
    // Each spooler that runs says so once its trap is set: the cancel must
    // find it running its command.
    const std::string said = "echo > " + ready + "; ";
    const Case cases[] = {
        {"at SIGTERM's default", said + "cat > /dev/null; echo eof > " + end, true, ""},
        {"ignoring SIGTERM", "trap '' TERM; " + said + "cat > /dev/null; echo eof > " + end, true, ""},
        {"trapping SIGTERM",
         "trap 'echo killed > " + end + "; exit 1' TERM; " + said + "cat > /dev/null; echo eof > " + end, true,
         "killed\n"},
        {"failing as it would have", said + "cat > /dev/null; echo eof > " + end + "; exit 1", true, ""},
        {"named lp", lp, true, ""},
        {"closed", said + "cat > /dev/null; echo eof > " + end, false, "eof\n"},
        {"named lp, closed", lp, false, "started\neof\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir.file("end"));
        std::filesystem::remove(dir.file("ready"));
        auto channel = openPrinterRoute(command(c.command), asPcBytes(Patient));
        channel->write(Sample, {}, 1);
        if (c.command.find(ready) != std::string::npos) {
            const auto until = std::chrono::steady_clock::now() + Patient;
            while (!std::filesystem::exists(dir.file("ready")) && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (c.cancelled)
            EXPECT_NO_THROW(channel->cancel());
        else
            EXPECT_NO_THROW(channel->close(2));
        // The whole group has ended by now: what it wrote is all there.
        EXPECT_EQ(dir.read("end"), c.ended);
    }
}

// A file keeps what was written before the cancel, as paper does.
TEST(PrinterSpooler, ACancelledPrintoutToAFileKeepsWhatWasWritten) {
    TempDir dir;
    auto channel = openPrinterRoute(path(dir.file("printout.prn")), asPcBytes(Patient));
    channel->write(Sample, "\r\n", 1);
    EXPECT_NO_THROW(channel->cancel());
    EXPECT_EQ(dir.read("printout.prn"), Sample + "\r\n");
}

} // namespace
} // namespace qx
