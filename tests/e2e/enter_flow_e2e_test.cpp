// Enter on the real program: the date check under a faked system date, the
// stamp in the setup file, and the start of a real QXMMENU3.EXE with the
// terminal given back. The program runs as an unprivileged user here, so it
// can never set this machine's clock; libfaketime fakes only the date it reads.
#include "fake_date.h"
#include "pty_session.h"

#include "state/setup_record.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace qx::e2e {
namespace {

constexpr std::string_view Row24 =
    "Chapter 7 explains how to print the manual; Appendix C has product information.";

// A valid record with a stored serial, its bytes for the other programs all different.
std::string setupRecord(std::string_view storedSerial) {
    std::string record(232, ' ');
    for (std::size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<char>('a' + i % 26);
    record.replace(0, 4, "QXS3");
    record.replace(10, 4, storedSerial);
    record[14] = 'A';
    record[18] = '0';
    record[20] = 'M';
    return record;
}

// MBF singles of a few serials.
const std::string Serial60001("\x00\x61\x6A\x90", 4);
const std::string Serial73203("\x80\xF9\x0E\x91", 4);

std::string mbf(float serial) {
    MbfSingle bytes = encodeMbfSingle(serial);
    return std::string(bytes.begin(), bytes.end());
}

std::string stamped(std::string record, std::string_view serial) {
    record.replace(10, 4, serial);
    record[14] = 'I';
    record[16] = '0';
    return record;
}

// A Master Menu that tells what it found: its user, the terminal's modes.
constexpr std::string_view MenuScript =
    "#!/bin/sh\n"
    "id -u > menu-user.txt\n"
    "stty -a > menu-stty.txt\n"
    "echo 'STAND-IN MASTER MENU RUNNING'\n"
    "exit 0\n";

SessionOptions underFakeDate(std::string_view when) {
    SessionOptions options;
    options.unprivileged = true;
    options.environment = {{"LD_PRELOAD", fakeTimeLibrary()},
                           {"FAKETIME", "@" + std::string(when)},
                           {"FAKETIME_DONT_RESET", "1"}};
    return options;
}

bool haveFakeTime() { return !fakeTimeLibrary().empty(); }

void putMenu(PtySession& s, std::string_view script) {
    s.writeFile("QXMMENU3.EXE", script);
    std::filesystem::permissions(s.directory() / "QXMMENU3.EXE", std::filesystem::perms::all);
}

std::time_t realNow() { return std::time(nullptr); }

TEST(EnterFlowE2e, ADateBeforeTheReleaseIsTypedStampedAndTheMenuRunsOnARestoredTerminal) {
    if (!haveFakeTime())
        GTEST_SKIP() << "libfaketime is not installed";
    std::time_t before = realNow();
    PtySession s(underFakeDate("1993-07-01 12:00:00"));
    const std::string record = setupRecord(Serial60001);
    s.writeFile("QXSETUP3.CTL", record);
    putMenu(s, MenuScript);
    s.start();
    ASSERT_TRUE(s.waitForRow(24, Row24)) << s.dump();
    s.send("\r");
    ASSERT_TRUE(s.waitForRow(21, "Either you didn't type in the current date when you started your"))
        << s.dump();
    ASSERT_TRUE(s.waitForText("six consecutive digits in mmddyy format.")) << s.dump();
    s.send("072293\r");
    ASSERT_TRUE(s.waitForText("STAND-IN MASTER MENU RUNNING")) << s.dump();
    std::optional<ExitStatus> status = s.waitForExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);

    // The typed date is stamped; every other byte is as it was.
    EXPECT_EQ(s.readFile("QXSETUP3.CTL"), stamped(record, Serial73203));
    // The menu found a terminal in its normal modes, and no root rights where
    // there is another user to run as.
    std::string modes = s.readFile("menu-stty.txt").value_or("");
    EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
    EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
    EXPECT_EQ(modes.find("-icanon"), std::string::npos) << modes;
    if (s.asAnotherUser() || ::geteuid() != 0) {
        EXPECT_NE(s.readFile("menu-user.txt").value_or("0\n"), "0\n");
    }
    EXPECT_FALSE(s.alternateScreen());
    // Setting the clock to 1993 was refused: the machine's clock goes on from now.
    std::time_t after = realNow();
    EXPECT_GE(after, before);
    EXPECT_LT(after - before, 600);
}

TEST(EnterFlowE2e, A1960sDateTheClockCannotHoldIsStampedAndTheMenuRuns) {
    // The system clock takes no date before 1970 (from anyone); the typed
    // date lives on in the program and is stamped as any other.
    if (!haveFakeTime())
        GTEST_SKIP() << "libfaketime is not installed";
    PtySession s(underFakeDate("1993-07-01 12:00:00"));
    const std::string record = setupRecord(Serial60001);
    s.writeFile("QXSETUP3.CTL", record);
    putMenu(s, MenuScript);
    s.start();
    ASSERT_TRUE(s.waitForRow(24, Row24)) << s.dump();
    s.send("\r");
    ASSERT_TRUE(s.waitForText("six consecutive digits in mmddyy format.")) << s.dump();
    s.send("031565\r");
    ASSERT_TRUE(s.waitForText("Press Enter to accept this date, or Esc to re-try:")) << s.dump();
    s.send("\r");
    ASSERT_TRUE(s.waitForText("STAND-IN MASTER MENU RUNNING")) << s.dump();
    std::optional<ExitStatus> status = s.waitForExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(s.readFile("QXSETUP3.CTL"), stamped(record, mbf(45074))); // 15 March 1965
}

TEST(EnterFlowE2e, APlausibleDateGoesStraightToTheMenu) {
    if (!haveFakeTime())
        GTEST_SKIP() << "libfaketime is not installed";
    PtySession s(underFakeDate("1993-07-22 09:30:00"));
    const std::string record = setupRecord(Serial60001);
    s.writeFile("QXSETUP3.CTL", record);
    putMenu(s, MenuScript);
    s.start();
    ASSERT_TRUE(s.waitForRow(24, Row24)) << s.dump();
    s.send("\r");
    ASSERT_TRUE(s.waitForText("STAND-IN MASTER MENU RUNNING")) << s.dump();
    EXPECT_FALSE(s.screenContains("Either you didn't type"));
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.readFile("QXSETUP3.CTL"), stamped(record, Serial73203));
}

TEST(EnterFlowE2e, AMenuFileThatCannotRunReachesTheErrorReportOnAUsableTerminal) {
    struct Case {
        const char* name;
        void (*make)(PtySession&);
        std::string_view report;
        bool stamped; // only a start that fails in the system itself comes after the stamp
    };
    const Case cases[] = {
        {"a directory",
         [](PtySession& s) { std::filesystem::create_directory(s.directory() / "QXMMENU3.EXE"); },
         "75  AT LINE 10501", false},
        {"a DOS binary", [](PtySession& s) { putMenu(s, std::string("MZ\x90\0\x03\0\0\0", 8)); },
         "75  AT LINE 10505", true},
        {"not executable",
         [](PtySession& s) {
             s.writeFile("QXMMENU3.EXE", MenuScript);
             std::filesystem::permissions(s.directory() / "QXMMENU3.EXE",
                                          std::filesystem::perms::owner_read |
                                              std::filesystem::perms::owner_write);
         },
         "75  AT LINE 10507", false},
    };
    for (const Case& c : cases) {
        if (!haveFakeTime())
            GTEST_SKIP() << "libfaketime is not installed";
        PtySession s(underFakeDate("2026-12-22 10:00:00"));
        const std::string record = setupRecord(Serial60001);
        s.writeFile("QXSETUP3.CTL", record);
        c.make(s);
        s.start();
        ASSERT_TRUE(s.waitForRow(24, Row24)) << c.name << s.dump();
        s.send("\r");
        ASSERT_TRUE(s.waitForText("RUN TIME ERROR")) << c.name << s.dump();
        // Found unusable at the presence test (a directory, no execute right),
        // before the setup file is touched, or at the start itself.
        EXPECT_TRUE(s.waitForText(c.report)) << c.name << s.dump();
        EXPECT_EQ(s.readFile("QXSETUP3.CTL"), c.stamped ? stamped(record, mbf(106356)) : record)
            << c.name;
        EXPECT_TRUE(s.waitForText("THEN PRESS THE ESC KEY")) << c.name << s.dump();
        // The terminal is the program's again: a wrong key gets its alert, Esc ends.
        s.send("x");
        EXPECT_TRUE(s.waitForRow(25, "Wrong key pressed, try again.")) << c.name << s.dump();
        s.send("\x1b");
        std::optional<ExitStatus> status = s.waitForExit();
        ASSERT_TRUE(status) << c.name;
        EXPECT_TRUE(status->exited) << c.name;
        EXPECT_FALSE(s.alternateScreen()) << c.name;
        EXPECT_FALSE(s.exists("menu-user.txt")) << c.name;
    }
}

} // namespace
} // namespace qx::e2e
