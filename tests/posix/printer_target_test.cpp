// The printer target against real files, devices and spooler pipes, all in
// the test's own temporary directory. No test lets the real spooler run.
#include "platform/posix/printer_target.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qx {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

struct TempDir {
    fs::path path;
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "qxprint-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path); }
    std::string file(std::string_view name) const { return (path / name).string(); }
    std::string read(std::string_view name) const {
        std::ifstream in(path / name, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // An executable shell script in the directory.
    std::string script(std::string_view name, std::string_view body) const {
        std::string where = file(name);
        std::ofstream(where) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(where, fs::perms::owner_all);
        return where;
    }
};

constexpr milliseconds Patient{5000};
constexpr milliseconds Short{200};

const std::string Sample = "CHAPTER  1.\r\n\r\n\x01\x1b[1m\xb3\xdb text\r\n\f";

// A printout whose bytes go out as they are, whatever the target.
PrintoutSetup asPcBytes(milliseconds timeout) {
    PrintoutSetup setup;
    setup.writeTimeout = timeout;
    setup.characters = PrintCharacters::PcBytes;
    return setup;
}

std::optional<ErrorCode> faultOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Failure& failure) {
        return failure.code;
    }
    return std::nullopt;
}

// Sends the bytes and closes; the first fault met, if any.
std::optional<ErrorCode> printTo(PrinterRoute route, std::string_view bytes, milliseconds timeout = Patient) {
    auto channel = openPrinterRoute(std::move(route), asPcBytes(timeout));
    auto atWrite = faultOf([&] { channel->write(bytes, {}, 1); });
    auto atClose = faultOf([&] { channel->close(2); });
    return atWrite ? atWrite : atClose;
}

PrinterRoute path(std::string target) { return {PrinterRoute::Kind::Path, std::move(target)}; }
PrinterRoute command(std::string target) { return {PrinterRoute::Kind::Command, std::move(target)}; }

TEST(PrinterRoute, ChosenFromTheSettingOrTheSearchPath) {
    TempDir withLp, withoutLp;
    withLp.script("lp", "exit 0");
    std::ofstream(withoutLp.file("lp")) << "not executable";
    std::string both = "/nonexistent-dir::" + withLp.path.string();
    struct Case {
        const char* setting;
        std::string searchPath;
        PrinterRoute route;
    };
    const Case cases[] = {
        {"|lp -d office", "", command("lp -d office")},
        {"out/printer.txt", both, path("out/printer.txt")},
        {"/dev/usb/lp0", "", path("/dev/usb/lp0")},
        {nullptr, both, command(DefaultSpooler)},
        {"", both, command(DefaultSpooler)},
        {nullptr, withoutLp.path.string(), path("LPT1.PRN")},
        {nullptr, "", path("LPT1.PRN")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(choosePrinterRoute(c.setting, c.searchPath.c_str()), c.route)
            << (c.setting ? c.setting : "(unset)") << " / " << c.searchPath;
    EXPECT_EQ(choosePrinterRoute(nullptr, nullptr), path("LPT1.PRN"));
}

TEST(PrinterTargetFile, AppendsTheBytesUnchanged) {
    TempDir dir;
    std::ofstream(dir.file("out.prn")) << "before\r\n";
    EXPECT_EQ(printTo(path(dir.file("out.prn")), Sample), std::nullopt);
    EXPECT_EQ(printTo(path(dir.file("out.prn")), "second\f"), std::nullopt);
    EXPECT_EQ(dir.read("out.prn"), "before\r\n" + Sample + "second\f");
}

TEST(PrinterTargetFile, NothingIsOpenedBeforeTheFirstByte) {
    TempDir dir;
    auto channel = openPrinterRoute(path(dir.file("later.prn")), asPcBytes(Patient));
    EXPECT_FALSE(fs::exists(dir.path / "later.prn"));
    channel->close(1);
    EXPECT_FALSE(fs::exists(dir.path / "later.prn"));
}

TEST(PrinterTargetFile, UnreachableTargetsAreFaults) {
    TempDir dir;
    fs::create_directory(dir.path / "folder");
    struct Case {
        std::string target;
        ErrorCode code;
    };
    const Case cases[] = {
        {dir.file("folder"), ErrorCode::DeviceFault},
        {dir.file("missing/out.prn"), ErrorCode::DeviceFault},
        {"/dev/full", ErrorCode::OutOfPaper},
    };
    for (const Case& c : cases) {
        auto channel = openPrinterRoute(path(c.target), asPcBytes(Patient)); // opening itself never fails
        EXPECT_EQ(faultOf([&] { channel->write(Sample, {}, 1); }), c.code) << c.target;
        EXPECT_EQ(faultOf([&] { channel->close(2); }), std::nullopt) << c.target;
    }
}

TEST(PrinterTargetFile, AFifoThatIsNotReadTimesOut) {
    TempDir dir;
    std::string fifo = dir.file("port");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK); // holds it open, reads nothing
    ASSERT_GE(reader, 0);
    std::string page(200000, 'x');
    EXPECT_EQ(printTo(path(fifo), page, Short), ErrorCode::DeviceTimeout);
    ::close(reader);
    // Nobody at the other end at all: a fault at once.
    EXPECT_EQ(printTo(path(fifo), Sample, Short), ErrorCode::DeviceFault);
}

TEST(PrinterTargetSpooler, PipesTheBytesToTheCommand) {
    TempDir dir;
    std::string spooler = dir.script("spool", "cat > \"$1\"");
    EXPECT_EQ(printTo(command("'" + spooler + "' '" + dir.file("job") + "'"), Sample), std::nullopt);
    EXPECT_EQ(dir.read("job"), Sample);
}

TEST(PrinterTargetSpooler, TheSpoolerGetsNoOtherDescriptorOfOurs) {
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

TEST(PrinterTargetSpooler, FailuresOfTheSpoolerAreFaults) {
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

TEST(PrinterTargetSpooler, ASpoolerThatStopsReadingTimesOutAndIsStopped) {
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

TEST(PrinterTargetSpooler, TheWaitHookIsAskedWhileAWriteWaitsAndItsTimeIsNotThePrinters) {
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

TEST(PrinterTargetSpooler, AWaitHookThatWaitsOnLeavesTheTimeOut) {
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

TEST(PrinterTargetSpooler, TheCloseAsksTheHookWhileTheSpoolerRunsAndGivingUpStopsIt) {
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

TEST(PrinterTargetSpooler, AChannelDroppedWithoutCloseStopsTheSpoolersGroupWithoutWaitingForIt) {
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

TEST(PrinterTargetSpooler, AProgramKilledOutrightTakesAllOfItsSpoolerAlong) {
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

TEST(PrinterTargetSpooler, NothingOfItsGroupOutlivesAPrintoutThatEnded) {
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

TEST(PrinterTargetSpooler, ASpoolerDeafToSigtermIsKilledWhenThePrintoutIsGivenUp) {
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

TEST(PrinterTargetSpooler, ASpoolerThatEndsAWhileAfterItsInputIsNoFault) {
    // Well within the time-out, yet longer than the grace of a spooler told to end.
    EXPECT_EQ(printTo(command("cat > /dev/null; sleep 2"), Sample), std::nullopt);
}

TEST(PrinterTargetSpooler, EveryStepOfProgressRenewsTheTimeOut) {
    // A slow printer: 64 KiB every 100 ms, the whole printout far longer than
    // the time-out; what is left in the pipe at the close goes in one step.
    const std::string slowReader =
        "while [ \"$(head -c 65536 | wc -c)\" -gt 0 ]; do sleep 0.1; done";
    std::string big(1024 * 1024, 's');
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(printTo(command(slowReader), big, milliseconds(1000)), std::nullopt);
    EXPECT_GT(std::chrono::steady_clock::now() - started, milliseconds(1500));
}

TEST(PrinterTargetSpooler, ItsStatusCountsWhenSigchldWasIgnoredAtStart) {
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

TEST(PrinterTargetSpooler, ItsOutputNeverReachesOurs) {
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

TEST(PrinterTargetSpooler, BrokenPipesDoNotKillAndTheSignalIsPutBack) {
    struct sigaction before {};
    ::sigaction(SIGPIPE, nullptr, &before);
    std::string big(300000, 'p');
    EXPECT_EQ(printTo(command("exit 0"), big), ErrorCode::DeviceFault);
    struct sigaction after {};
    ::sigaction(SIGPIPE, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(PrinterTargetDevice, QxPrinterNamesTheTarget) {
    TempDir dir;
    const char* old = std::getenv(PrinterVariable);
    std::string saved = old ? old : "";
    ::setenv(PrinterVariable, dir.file("chosen.prn").c_str(), 1);
    EndNotes notes;
    PrinterTarget target(notes, Patient);
    auto channel = target.open("a title", 1);
    channel->write("hello", "\r\n", 2);
    channel->close(3);
    if (old)
        ::setenv(PrinterVariable, saved.c_str(), 1);
    else
        ::unsetenv(PrinterVariable);
    EXPECT_EQ(dir.read("chosen.prn"), "hello\r\n");
}

} // namespace
} // namespace qx
