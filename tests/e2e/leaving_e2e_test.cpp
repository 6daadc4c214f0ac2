// Every way out of the real program: each signal that ends it (also as the
// first process of a PID namespace, a container's init), Esc, the error
// report's Esc and the hand-over to the Master Menu. Each leaves the
// tty modes it found, the cursor shown, the keypad in its normal mode and the
// terminal's own default colours, on the screen and in force for the shell.
#include "fake_date.h"
#include "given_back.h"
#include "model_compare.h"
#include "pty_session.h"
#include "screen_texts.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace qx::e2e {
namespace {


struct EndingSignal {
    std::string name;
    int number;
};

void PrintTo(const EndingSignal& s, std::ostream* out) { *out << s.name; }

// Every signal whose default action ends the process, the fatal ones
// included; SIGXFSZ is ignored, so that a file-size limit fails the write.
std::vector<EndingSignal> endingSignals() {
    return {
        {"TERM", SIGTERM},     {"HUP", SIGHUP},       {"INT", SIGINT},       {"QUIT", SIGQUIT},
        {"USR1", SIGUSR1},     {"USR2", SIGUSR2},     {"ALRM", SIGALRM},     {"PIPE", SIGPIPE},
        {"VTALRM", SIGVTALRM}, {"PROF", SIGPROF},     {"XCPU", SIGXCPU},
        {"IO", SIGIO},         {"PWR", SIGPWR},       {"SYS", SIGSYS},       {"TRAP", SIGTRAP},
        {"STKFLT", SIGSTKFLT}, {"RTMIN3", SIGRTMIN + 3}, {"RTMAX", SIGRTMAX},
        {"SEGV", SIGSEGV},     {"ABRT", SIGABRT},     {"BUS", SIGBUS},       {"FPE", SIGFPE},
        {"ILL", SIGILL},
    };
}

class EndingBy : public ::testing::TestWithParam<EndingSignal> {};

TEST_P(EndingBy, EndsWithItsOwnStatusOnARestoredTerminal) {
    const EndingSignal& ending = GetParam();
    PtySession s;
    s.start();
    ASSERT_TRUE(s.waitForRow(24, Row24)) << s.dump();
    s.signal(ending.number);
    std::optional<ExitStatus> status = s.waitForExit();
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->exited) << "exit status " << status->code;
    EXPECT_EQ(status->code, ending.number);
    EXPECT_TRUE(terminalGivenBack(s));
    EXPECT_FALSE(s.exists("core"));
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingBy, ::testing::ValuesIn(endingSignals()),
                         [](const auto& info) { return info.param.name; });

// As the first process of a PID namespace (`docker run -it`, `unshare
// --pid --fork`) the program gets no signal whose action is the default:
// the kernel drops the raise that would end it after its handler. SIGTERM
// must end it all the same, with the status a shell gives that signal, and
// give the terminal back. unshare passes its child's status on. As root
// the namespace needs no user namespace (which a chroot, a build root,
// never allows), and setpriv takes the right to set the clock away first;
// any other user gets a user namespace, where that right is not the
// machine's.
TEST(LeavingE2e, AsThePidNamespacesFirstProcessSigtermEndsTheProgram) {
    const std::string unshare = "/usr/bin/unshare";
    const std::vector<std::string> options =
        ::geteuid() == 0 ? std::vector<std::string>{"--pid", "--fork", "/usr/bin/setpriv", "--inh-caps=-sys_time",
                                                    "--bounding-set=-sys_time", "--"}
                         : std::vector<std::string>{"--user", "--map-root-user", "--pid", "--fork"};
    std::string probe = unshare;
    for (const std::string& option : options)
        probe += " " + option;
    if (!std::filesystem::exists(unshare) || std::system((probe + " true >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "no PID namespace here: unshare or setpriv is missing, or the namespace is refused";
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        SessionOptions started;
        started.program = unshare;
        started.arguments = options;
        started.arguments.push_back(programPath());
        PtySession s(started);
        s.start();
        ASSERT_TRUE(s.waitForRow(24, Row24)) << s.dump();
        s.settle(100ms);
        const std::optional<pid_t> program = childOf(s.pid());
        ASSERT_TRUE(program);
        ::kill(*program, signal);
        std::optional<ExitStatus> status = s.waitForExit(3s);
        if (!status)
            ::kill(*program, SIGKILL); // unshare's end would not end it
        ASSERT_TRUE(status) << "still running after the signal";
        EXPECT_TRUE(status->exited);
        EXPECT_EQ(status->code, 128 + signal);
        EXPECT_TRUE(blankInDefaultColours(s));
        EXPECT_TRUE(terminalGivenBack(s));
    }
}

// The screen after the program is the terminal's own: cleared in its default
// colours, which stay in force for what the shell writes next.
TEST(LeavingE2e, EveryEndLeavesTheScreenInTheTerminalsDefaultColours) {
    struct Case {
        const char* name;
        char scheme;
        bool errorReport; // reached through a chapter that cannot be read
        int signal;       // 0: Esc
    };
    const Case cases[] = {
        {"Esc, blue scheme", '2', false, 0},
        {"Esc, grey on black", '0', false, 0},
        {"Esc, black on grey", '1', false, 0},
        {"Esc on the error report, blue scheme", '2', true, 0},
        {"SIGTERM, blue scheme", '2', false, SIGTERM},
        {"SIGQUIT, blue scheme", '2', false, SIGQUIT},
        {"SIGSEGV, blue scheme", '2', false, SIGSEGV},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtySession s;
        s.writeFile("QXSETUP3.CTL", setupRecord(c.scheme));
        s.start();
        ASSERT_TRUE(s.waitForRow(24, Row24)) << s.dump();
        if (c.errorReport) {
            std::filesystem::create_directory(s.directory() / "QXUSERM3.HLP");
            s.send("m");
            ASSERT_TRUE(s.waitForText("USER MANUAL DISPLAY SCREEN")) << s.dump();
            s.send("v");
            ASSERT_TRUE(s.waitForText("THEN PRESS THE ESC KEY")) << s.dump();
            s.settle(100ms);
        }
        if (c.signal != 0)
            s.signal(c.signal);
        else
            s.send("\x1b");
        std::optional<ExitStatus> status = s.waitForExit();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->exited, c.signal == 0);
        EXPECT_EQ(status->code, c.signal);
        EXPECT_TRUE(blankInDefaultColours(s));
        EXPECT_TRUE(terminalGivenBack(s));
    }
}

// A list scroll leaves the terminal's scroll region at the list's rows
// while the program runs; every way out gives the whole screen back.
TEST(LeavingE2e, AfterAListScrollTheWholeScreenScrollsAgain) {
    const std::string down(17, '2'); // the keypad's Down: the last steps scroll the list
    struct Case {
        const char* name;
        std::string keys; // after M and the Downs
        int signal;
    };
    for (const Case& c : {Case{"Esc, Esc", "\x1b", 0}, Case{"SIGTERM", "", SIGTERM}, Case{"SIGHUP", "", SIGHUP}}) {
        SCOPED_TRACE(c.name);
        PtySession s;
        s.start();
        ASSERT_TRUE(s.waitForRow(24, Row24)) << s.dump();
        s.send("m");
        ASSERT_TRUE(s.waitForText(ManualTitle)) << s.dump();
        const std::size_t mark = s.mark();
        for (char key : down) { // one at a time: a key read discards the keys typed ahead
            const std::size_t before = s.mark();
            s.send(std::string(1, key));
            ASSERT_TRUE(s.waitUntil([&] { return s.mark() > before; })) << s.dump();
            s.settle(30ms);
        }
        ASSERT_NE(s.outputSince(mark).find("\x1b[3;19r"), std::string_view::npos) << "the list did not scroll";
        if (!c.keys.empty()) {
            s.send(c.keys);
            ASSERT_TRUE(s.waitForRow(24, Row24)) << s.dump();
            s.settle(100ms);
        }
        if (c.signal != 0)
            s.signal(c.signal);
        else
            s.send("\x1b");
        ASSERT_TRUE(s.waitForExit());
        EXPECT_TRUE(terminalGivenBack(s));
    }
}

// The hand-over leaves its screen for the Master Menu; what that program
// writes or clears comes out in the terminal's default colours.
TEST(LeavingE2e, TheMasterMenuGetsTheScreenWithTheDefaultColoursInForce) {
    if (fakeTimeLibrary().empty())
        GTEST_SKIP() << "libfaketime is not installed";
    PtySession s(underFakeDate(PlausibleDate));
    s.writeFile("QXSETUP3.CTL", setupRecord('2'));
    s.writeFile("QXMMENU3.EXE", "#!/bin/sh\n"
                                "stty -a > menu-stty.txt\n"
                                "printf 'MENU'\n"
                                "printf '\\033[J'\n" // clears from its cursor down
                                "exit 0\n");
    std::filesystem::permissions(s.directory() / "QXMMENU3.EXE", std::filesystem::perms::all);
    s.start();
    ASSERT_TRUE(s.waitForRow(24, Row24)) << s.dump();
    s.send("\r");
    std::optional<ExitStatus> status = s.waitForExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
    ASSERT_TRUE(s.exists("menu-stty.txt")) << s.dump();
    // The start screen stays above the message, in the scheme's colours.
    EXPECT_TRUE(terminalShows(s, modelAfter({}, {{"QXSETUP3.CTL", setupRecord('2')}}), 1, 20));
    const std::string moment = "One moment please, loading program ...";
    ASSERT_EQ(s.rowText(22).substr(0, moment.size()), moment) << s.dump();
    const int column = static_cast<int>(moment.size()) + 1;
    EXPECT_EQ(s.rowText(22).substr(moment.size(), 4), "MENU") << s.dump();
    for (int row = 22; row <= 25; ++row)
        for (int c = row == 22 ? column : 1; c <= 80; ++c)
            ASSERT_TRUE(inDefaultColours(s.cell(row, c)))
                << "row " << row << " column " << c << " fg " << s.cell(row, c).foreground
                << " bg " << s.cell(row, c).background;
    EXPECT_FALSE(s.alternateScreen());
    EXPECT_TRUE(s.cursor().visible);
    EXPECT_FALSE(s.keypadTransmitOn());
    EXPECT_TRUE(sameModes(s.modesAtStart(), s.modesNow().value_or(termios{})));
}

} // namespace
} // namespace qx::e2e
