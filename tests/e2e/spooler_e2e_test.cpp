// A print spooler on a real terminal: it never outlives the program, however
// the program ends, and while it keeps the program waiting (it takes no more
// bytes, or has them all and does not end) Esc still asks "Cancel printing".
#include "long_printout.h"
#include "pty_session.h"

#include "manual/manual.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace qx::e2e {
namespace {

constexpr std::string_view CancelQuestion = "Cancel printing (Y=Yes, N=No)?";

// A directory of the test's own: for the file in which the spooler tells its
// id, or a printer port.
struct PidDirectory {
    std::filesystem::path path;
    PidDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qxspool-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            path = pattern;
    }
    ~PidDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path file() const { return path / "spooler.pid"; }
};

// A spooler command that first writes its process id to the file.
std::string spooler(const std::filesystem::path& pidFile, std::string_view rest) {
    return "|echo $$ > '" + pidFile.string() + "'; " + std::string(rest);
}

// The process id the spooler wrote, once it has.
std::optional<pid_t> spoolerPid(const std::filesystem::path& pidFile) {
    std::ifstream in(pidFile);
    long pid = 0;
    if (!(in >> pid) || pid <= 1)
        return std::nullopt;
    return static_cast<pid_t>(pid);
}

// Whether any process of the group is alive (zombies count as ended).
bool groupAlive(pid_t group) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat))
            continue;
        std::size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 1));
        char state = 0;
        long parent = 0, processGroup = 0;
        if (fields >> state >> parent >> processGroup && processGroup == group && state != 'Z')
            return true;
    }
    return false;
}

// Polls until the group has no live process, for at most the limit.
bool groupEnds(pid_t group, Milliseconds limit = 5s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (groupAlive(group)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

void openManual(PtySession& s) {
    s.start();
    ASSERT_TRUE(s.waitForText("Chapter 7 explains"));
    s.send("m");
    ASSERT_TRUE(s.waitForText("USER MANUAL DISPLAY SCREEN"));
}

// Starts the cover-and-contents printout without pauses; returns the
// spooler's id once it has told it.
pid_t beginPrintout(PtySession& s, const std::filesystem::path& pidFile) {
    openManual(s);
    s.send("t");
    EXPECT_TRUE(s.waitForText("Do you wish to pause between pages")) << s.dump();
    s.settle(100ms);
    s.send("n");
    std::optional<pid_t> pid;
    EXPECT_TRUE(s.waitUntil([&] { return (pid = spoolerPid(pidFile)).has_value(); })) << s.dump();
    return pid.value_or(0);
}

// The same, for a printout that is still running then.
pid_t startPrintout(PtySession& s, const std::filesystem::path& pidFile) {
    pid_t pid = beginPrintout(s, pidFile);
    EXPECT_TRUE(s.waitForRow(21, EscLine)) << s.dump();
    return pid;
}

// Esc during the printout asks whether to cancel it; the answer is given
// once the question waits for it (past its discarding of keys typed ahead).
// Y cancels, and the selection screen is back.
enum class Cancel { No, Yes };
void answerTheCancelQuestion(PtySession& s, Cancel answer) {
    s.send("\x1b");
    ASSERT_TRUE(s.waitForRow(24, CancelQuestion, 5s)) << s.dump();
    s.settle(150ms);
    s.send(answer == Cancel::Yes ? "y" : "n");
    if (answer == Cancel::No)
        return;
    ASSERT_TRUE(s.waitUntil(
        [&] { return s.rowText(21).find(HelpRow21End) != std::string::npos; }, 5s))
        << s.dump();
}

TEST(SpoolerE2e, ASpoolerEndsWithTheProgramHoweverTheProgramEnds) {
    struct Ending {
        const char* name;
        void (*end)(PtySession&);
    };
    const Ending endings[] = {
        {"SIGTERM", [](PtySession& s) { s.signal(SIGTERM); }},
        {"SIGHUP", [](PtySession& s) { s.signal(SIGHUP); }},
        {"the terminal closed", [](PtySession& s) { s.hangUp(); }},
        {"SIGQUIT", [](PtySession& s) { s.signal(SIGQUIT); }},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        PidDirectory pids;
        const std::filesystem::path where = pids.file();
        SessionOptions options;
        // Reads nothing and does not end; a second process in its group too.
        options.environment = {{"QX_PRINTER", spooler(where, "sleep 300 & exec sleep 300")}};
        PtySession s(options);
        pid_t group = startPrintout(s, where);
        ASSERT_GT(group, 1);
        ASSERT_TRUE(groupAlive(group));
        ending.end(s);
        EXPECT_TRUE(s.waitForExit()) << s.dump();
        EXPECT_TRUE(groupEnds(group)) << "the spooler's group outlived the program";
    }
}

TEST(SpoolerE2e, EveryProcessOfASpoolerEndsWhenTheProgramIsKilledOutright) {
    // SIGKILL gives the program no say: the spooler's leader is told by the
    // system, and ends the whole group, not only the shell.
    for (const char* command :
         {"exec sleep 300", "sleep 300 | cat", "cat > /dev/null; sleep 300"}) {
        SCOPED_TRACE(command);
        PidDirectory pids;
        const std::filesystem::path where = pids.file();
        SessionOptions options;
        options.environment = {{"QX_PRINTER", spooler(where, command)}};
        PtySession s(options);
        pid_t group = startPrintout(s, where);
        ASSERT_GT(group, 1);
        s.signal(SIGKILL);
        EXPECT_TRUE(s.waitForExit());
        EXPECT_TRUE(groupEnds(group));
    }
}

TEST(SpoolerE2e, AJobTheSpoolerLeavesInTheBackgroundEndsWithThePrintout) {
    PidDirectory pids;
    const std::filesystem::path where = pids.file();
    SessionOptions options;
    options.environment = {{"QX_PRINTER", spooler(where, "sleep 300 & cat > /dev/null")}};
    PtySession s(options);
    pid_t group = beginPrintout(s, where);
    ASSERT_GT(group, 1);
    // The printout ends: the help line comes back, the program runs on.
    ASSERT_TRUE(s.waitUntil([&] { return s.rowText(21).find(HelpRow21End) != std::string::npos; }))
        << s.dump();
    EXPECT_TRUE(groupEnds(group, 2s));
    EXPECT_TRUE(s.running());
}

TEST(SpoolerE2e, EscWhileASpoolerDoesNotEndAsksAtOnceAndYesCancelsIt) {
    // The spooler takes the whole printout and then does not end: the close
    // waits for it, and the keys are read meanwhile.
    PidDirectory pids;
    const std::filesystem::path where = pids.file();
    SessionOptions options;
    options.environment = {{"QX_PRINTER", spooler(where, "cat > /dev/null; exec sleep 300")}};
    PtySession s(options);
    pid_t pid = startPrintout(s, where);
    ASSERT_GT(pid, 1);
    s.settle(300ms); // the small printout is out; the program waits at the close
    ASSERT_TRUE(s.screenContains(EscLine)) << s.dump();
    // N waits on.
    answerTheCancelQuestion(s, Cancel::No);
    ASSERT_TRUE(s.waitUntil([&] { return s.rowTrimmed(24).empty(); }, 5s)) << s.dump();
    EXPECT_TRUE(s.screenContains(EscLine));
    EXPECT_TRUE(groupAlive(pid));
    // Y cancels: the spooler is ended, the selection screen is back, no fault.
    answerTheCancelQuestion(s, Cancel::Yes);
    EXPECT_TRUE(groupEnds(pid));
    s.settle(100ms);
    EXPECT_EQ(s.rowTrimmed(25), "");
    EXPECT_TRUE(s.running());
}

TEST(SpoolerE2e, EscWhileThePrinterTakesNoMoreBytesAsksAtOnceAndYesCancelsThePrintout) {
    // A printer port that takes 4 KiB and then nothing: a FIFO held open by
    // the test, which reads nothing until the end.
    PidDirectory dir;
    const std::filesystem::path port = dir.path / "port";
    ASSERT_EQ(::mkfifo(port.c_str(), 0600), 0);
    int reader = ::open(port.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const int capacity = ::fcntl(reader, F_SETPIPE_SZ, 4096);
    ASSERT_GE(capacity, 4096);
    auto held = [&] {
        int bytes = 0;
        return ::ioctl(reader, FIONREAD, &bytes) == 0 ? bytes : -1;
    };
    SessionOptions options;
    options.environment = {{"QX_PRINTER", port.string()}};
    PtySession s(options);
    s.writeFile(fileName(7), longChapter(7));
    openManual(s);
    s.send("p");
    ASSERT_TRUE(s.waitForText("Do you wish to pause between pages")) << s.dump();
    s.settle(100ms);
    s.send("n");
    // Full: a line goes into a pipe whole or not at all, and none is 100 bytes long.
    ASSERT_TRUE(s.waitUntil([&] { return held() > capacity - 100; })) << s.dump();
    const int heldWhenStuck = held();
    s.settle(100ms);
    ASSERT_TRUE(s.screenContains(EscLine)) << s.dump();
    // The screen is repainted after a resize while the write waits.
    std::size_t mark = s.mark();
    s.resize(30, 90);
    EXPECT_TRUE(s.waitUntil([&] { return s.mark() > mark && s.screenContains(EscLine); }, 5s))
        << s.dump();
    // Esc asks at once; N waits on.
    answerTheCancelQuestion(s, Cancel::No);
    ASSERT_TRUE(s.waitUntil([&] { return s.rowTrimmed(24).empty(); }, 5s)) << s.dump();
    EXPECT_TRUE(s.screenContains(EscLine));
    // Y cancels: the selection screen is back, with no fault told.
    answerTheCancelQuestion(s, Cancel::Yes);
    s.settle(100ms);
    EXPECT_EQ(s.rowTrimmed(25), "");
    EXPECT_TRUE(s.running());
    // The port was let go: what it held, and then the end of the file.
    std::string got(static_cast<std::size_t>(capacity) + 1, '\0');
    EXPECT_EQ(::read(reader, got.data(), got.size()), heldWhenStuck);
    EXPECT_EQ(::read(reader, got.data(), got.size()), 0);
    ::close(reader);
}

// Leaves the selection screen and the program; what the terminal got after
// the program had ended.
std::string outputAfterTheEnd(PtySession& s) {
    s.send("x");
    EXPECT_TRUE(s.waitForText("Chapter 7 explains")) << s.dump();
    const std::size_t mark = s.mark();
    s.send("\x1b");
    std::optional<ExitStatus> end = s.waitForExit();
    EXPECT_TRUE(end && end->exited && end->code == 0) << s.dump();
    return std::string(s.outputSince(mark));
}

TEST(SpoolerE2e, ACancelledPrintoutLeavesNothingToTellAfterTheEnd) {
    // The spooler has spoken before it is cancelled, as lp does.
    PidDirectory pids;
    const std::filesystem::path where = pids.file();
    SessionOptions options;
    options.environment = {
        {"QX_PRINTER",
         spooler(where, "cat > /dev/null; echo 'lp: waiting for the printer' >&2; exec sleep 300")}};
    PtySession s(options);
    pid_t pid = startPrintout(s, where);
    ASSERT_GT(pid, 1);
    s.settle(300ms); // the printout is out; the program waits at the close
    answerTheCancelQuestion(s, Cancel::Yes);
    EXPECT_TRUE(groupEnds(pid));
    const std::string after = outputAfterTheEnd(s);
    EXPECT_EQ(after.find("printout"), std::string::npos) << after;
    EXPECT_EQ(after.find("lp: waiting"), std::string::npos) << after;
}

TEST(SpoolerE2e, ASpoolersLeaderKilledFromOutsideIsAPrinterFaultAndSaysSoAfterTheEnd) {
    PidDirectory pids;
    const std::filesystem::path where = pids.file();
    const std::filesystem::path leaderFile = pids.path / "leader.pid";
    SessionOptions options;
    options.environment = {
        {"QX_PRINTER",
         spooler(where, "echo $PPID > '" + leaderFile.string() + "'; cat > /dev/null; exec sleep 300")}};
    PtySession s(options);
    pid_t group = startPrintout(s, where);
    ASSERT_GT(group, 1);
    std::optional<pid_t> leader;
    ASSERT_TRUE(s.waitUntil([&] { return (leader = spoolerPid(leaderFile)).has_value(); })) << s.dump();
    s.settle(300ms); // the printout is out; the program waits at the close
    ASSERT_EQ(::kill(*leader, SIGKILL), 0);
    ASSERT_TRUE(s.waitForRow(25, "Printer fault", 5s)) << s.dump();
    s.settle(150ms); // into the selection screen's wait, past its discarding of keys typed ahead
    ::kill(-group, SIGKILL); // the shell, which nothing of ours leads any more
    const std::string after = outputAfterTheEnd(s);
    EXPECT_NE(after.find("the last printout failed: |"), std::string::npos) << after;
    EXPECT_NE(after.find("exec sleep 300: ended by signal 9\r\n"), std::string::npos) << after;
}

} // namespace
} // namespace qx::e2e
