// The program started the ways real launchers start programs: with signals
// ignored (nohup, a shell's `trap ''`, a supervisor that ignores SIGCHLD) or
// blocked, under a file-size limit, and on a terminal that takes no output
// or hangs up.
#include "given_back.h"
#include "pty_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <termios.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace qx::e2e {
namespace {

constexpr std::string_view Row24 =
    "Chapter 7 explains how to print the manual; Appendix C has product information.";

// The first 15 bytes of a valid record: the magic, six bytes of the other
// programs, the release date's serial (no date warning) and a status letter.
const std::string ShortRecord =
    std::string("QXS3abcdef") + std::string("\x80\xF9\x0E\x91", 4) + "A";

void putMenu(PtySession& s, std::string_view script) {
    s.writeFile("QXMMENU3.EXE", script);
    std::filesystem::permissions(s.directory() / "QXMMENU3.EXE", std::filesystem::perms::all);
}

// The program started by `sh -c` after the shell's own preparation.
SessionOptions startedBy(std::string_view shellLine) {
    SessionOptions options;
    options.program = "/bin/sh";
    options.arguments = {"-c", std::string(shellLine) + "; exec \"$0\"", programPath()};
    return options;
}

TEST(LaunchersE2e, SignalsIgnoredByTheCallerStayIgnoredForTheMasterMenu) {
    PtySession s(startedBy("trap '' HUP INT"));
    s.writeFile("QXSETUP3.CTL", ShortRecord);
    // bash, not dash: dash clears the signal mask of what it starts.
    putMenu(s, "#!/bin/bash\ngrep -E '^SigIgn:' /proc/self/status > menu-signals.txt\n");
    s.start();
    ASSERT_TRUE(s.waitForRow(24, Row24)) << s.dump();
    s.send("\r");
    std::optional<ExitStatus> status = s.waitForExit();
    ASSERT_TRUE(status) << s.dump();
    std::optional<std::string> seen = s.readFile("menu-signals.txt");
    ASSERT_TRUE(seen);
    // SIGHUP and SIGINT: bits 0 and 1 (32 and 33 may come ignored from the C library's caller).
    EXPECT_TRUE(*seen == "SigIgn:\t0000000000000003\n" || *seen == "SigIgn:\t0000000180000003\n")
        << *seen;
}

// What the caller blocked is blocked for the Master Menu, and nothing else:
// the program holds its own signals while it runs and gives the hand-over
// the mask it was started with. SIGUSR1 ends the program and SIGWINCH is
// one it handles, so both are signals it blocks and unblocks itself.
TEST(LaunchersE2e, TheSignalsTheCallerBlockedAndOnlyThoseAreBlockedForTheMasterMenu) {
    struct Case {
        const char* name;
        std::vector<int> blocked;
        const char* seen; // the Master Menu's SigBlk
    };
    const Case cases[] = {
        {"none blocked", {}, "0000000000000000"},
        {"SIGUSR1 and SIGWINCH blocked", {SIGUSR1, SIGWINCH}, "0000000008000200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionOptions options;
        options.program = QX_MASKED_START;
        for (int signal : c.blocked)
            options.arguments.push_back(std::to_string(signal));
        options.arguments.push_back("--");
        options.arguments.push_back(programPath());
        PtySession s(options);
        s.writeFile("QXSETUP3.CTL", ShortRecord);
        // bash keeps the mask it is started with; its own status, read by builtins.
        putMenu(s, "#!/bin/bash\n"
                   "while read -r key value; do\n"
                   "  [ \"$key\" = SigBlk: ] && printf '%s' \"$value\" > menu-mask.txt\n"
                   "done < /proc/$$/status\n");
        s.start();
        ASSERT_TRUE(s.waitForRow(24, Row24)) << s.dump();
        s.send("\r");
        std::optional<ExitStatus> status = s.waitForExit();
        ASSERT_TRUE(status) << s.dump();
        EXPECT_EQ(s.readFile("menu-mask.txt"), std::optional<std::string>(c.seen));
    }
}

// Under nohup a closed terminal sends a SIGHUP that nobody sees; its reads
// then return nothing for ever. The program ends as a hang-up would have
// ended it, instead of waking up to read nothing again and again.
TEST(LaunchersE2e, AHungUpTerminalEndsTheProgramWhenSighupIsIgnored) {
    PtySession s(startedBy("trap '' HUP"));
    s.start();
    ASSERT_TRUE(s.waitForRow(24, Row24)) << s.dump();
    s.settle(100ms);
    s.hangUp();
    // Not waitForExit, which would wait for ever on the closed side.
    const auto limit = std::chrono::steady_clock::now() + 5s;
    while (s.running() && std::chrono::steady_clock::now() < limit)
        ::usleep(10000);
    ASSERT_FALSE(s.running()) << "still running on a terminal that has hung up";
    std::optional<ExitStatus> status = s.waitForExit();
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->exited) << "exit status " << status->code;
    EXPECT_EQ(status->code, SIGHUP);
}

TEST(LaunchersE2e, AFileSizeLimitGivesTheDiskFullAnswerAndLeavesTheFileWhole) {
    SessionOptions options;
    options.program = "/usr/bin/prlimit";
    if (!std::filesystem::exists(options.program))
        GTEST_SKIP() << "prlimit is not installed";
    options.arguments = {"--fsize=100:100", programPath()};
    PtySession s(options);
    s.writeFile("QXSETUP3.CTL", ShortRecord);
    putMenu(s, "#!/bin/sh\necho started > menu-started.txt\n");
    s.start();
    ASSERT_TRUE(s.waitForRow(24, Row24)) << s.dump();
    s.send("\r");
    ASSERT_TRUE(s.waitForRow(25, "Wrong disk in drive, or missing file.")) << s.dump();
    EXPECT_EQ(s.readFile("QXSETUP3.CTL"), ShortRecord);
    EXPECT_TRUE(s.running());
    s.send("\x1b");
    std::optional<ExitStatus> status = s.waitForExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 0) << status->code;
    EXPECT_FALSE(s.exists("menu-started.txt"));
}

TEST(LaunchersE2e, AFailedSpoolerIsAPrinterFaultWhenSigchldWasIgnoredAtStart) {
    SessionOptions options = startedBy("trap '' CHLD");
    options.environment = {{"QX_PRINTER", "|cat > /dev/null; exit 3"}};
    PtySession s(options);
    s.start();
    ASSERT_TRUE(s.waitForRow(24, Row24)) << s.dump();
    s.send("m");
    ASSERT_TRUE(s.waitForText("USER MANUAL DISPLAY SCREEN")) << s.dump();
    s.send("t");
    ASSERT_TRUE(s.waitForText("Do you wish to pause between pages")) << s.dump();
    s.settle(100ms);
    s.send("n");
    EXPECT_TRUE(s.waitForRow(25, "Printer fault")) << s.dump();
}

TEST(LaunchersE2e, SigtermEndsTheProgramAtOnceOnATerminalThatTakesNoOutput) {
    PtySession s;
    s.start();
    ASSERT_TRUE(s.waitForRow(24, Row24)) << s.dump();
    // The terminal's side of the pty, its output stopped: a stalled link.
    int terminal = ::open(("/proc/" + std::to_string(s.pid()) + "/fd/0").c_str(),
                          O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::tcflow(terminal, TCOOFF), 0);
    s.send("m"); // a new screen the terminal does not take
    auto signalled = std::chrono::steady_clock::now();
    s.signal(SIGTERM);
    std::optional<ExitStatus> status = s.waitForExit(3s);
    auto took = std::chrono::steady_clock::now() - signalled;
    ::tcflow(terminal, TCOON);
    ASSERT_TRUE(status) << "still running while the terminal takes nothing";
    EXPECT_FALSE(status->exited);
    EXPECT_EQ(status->code, SIGTERM);
    EXPECT_LT(took, 1500ms);
    // The bytes it did not take are given up; the tty modes are put back all the same.
    std::optional<termios> modes = s.modesNow();
    ::close(terminal);
    ASSERT_TRUE(modes);
    EXPECT_TRUE(sameModes(s.modesAtStart(), *modes));
}

TEST(LaunchersE2e, SigtermFollowedBySigcontAsSystemdSendsThemLeavesTheTerminalGivenBack) {
    PtySession s;
    s.start();
    ASSERT_TRUE(s.waitForRow(24, Row24)) << s.dump();
    ::kill(s.pid(), SIGTERM);
    ::kill(s.pid(), SIGCONT);
    std::optional<ExitStatus> status = s.waitForExit();
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->exited);
    EXPECT_EQ(status->code, SIGTERM);
    EXPECT_TRUE(terminalGivenBack(s));
}

} // namespace
} // namespace qx::e2e
