// The program started the ways real launchers start programs: with signals
// ignored (nohup, a shell's `trap ''`, a supervisor that ignores SIGCHLD),
// under a file-size limit, and on a terminal that takes no output.
#include "given_back.h"
#include "pty_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <termios.h>
#include <unistd.h>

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
