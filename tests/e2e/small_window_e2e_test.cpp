// A window smaller than 80 x 25: only a notice that fits it, keys that do
// nothing but Esc, which ends the program as usual, and the screen the program
// waits on shown whole once the window is large enough again.
#include "fake_date.h"
#include "given_back.h"
#include "model_compare.h"
#include "pty_session.h"
#include "screen_texts.h"

#include "../manual/manual_fixtures.h"
#include "platform/terminal/size_notice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace qx::e2e {
namespace {


bool programScreenShown(const PtySession& s) {
    return s.screenContains("QUORVEX") || s.screenContains("Chapter 7 explains") ||
           s.screenContains(ManualTitle);
}

// Some notice stands alone on the screen.
bool noticeShown(const PtySession& s) {
    if (programScreenShown(s))
        return false;
    for (int row = 1; row <= s.rows(); ++row)
        if (!s.rowTrimmed(row).empty())
            return true;
    return false;
}

// The notice for the window's size, exactly, and nothing else on the screen.
::testing::AssertionResult showsTheNotice(const PtySession& s) {
    const std::vector<std::string> lines = tooSmallNotice(s.columns(), s.rows());
    for (int row = 1; row <= s.rows(); ++row) {
        const std::size_t index = static_cast<std::size_t>(row - 1);
        const std::string expected = index < lines.size() ? lines[index] : "";
        if (s.rowTrimmed(row) != expected)
            return ::testing::AssertionFailure() << "row " << row << " is '" << s.rowTrimmed(row)
                                                 << "', not '" << expected << "'\n" << s.dump();
    }
    return ::testing::AssertionSuccess();
}

TEST(SmallWindowE2e, TheNoticeNamesTheWindowsSizeAndFitsIt) {
    struct Size {
        int rows;
        int columns;
    };
    for (Size size : {Size{24, 80}, Size{25, 79}, Size{20, 60}, Size{12, 40}, Size{10, 30},
                      Size{20, 200}}) {
        SCOPED_TRACE(std::to_string(size.columns) + " x " + std::to_string(size.rows));
        PtySession s(sizeOf(size.rows, size.columns));
        s.start();
        EXPECT_TRUE(s.waitUntil([&] { return bool(showsTheNotice(s)); }))
            << showsTheNotice(s).message();
        EXPECT_TRUE(s.running());
    }
}

TEST(SmallWindowE2e, TheNoticeFollowsTheWindowAsItIsResized) {
    // xterm's default window: the first thing many users see.
    PtySession s(sizeOf(24, 80));
    s.start();
    ASSERT_TRUE(
        s.waitForRow(1, "This window is 80 × 24; the program needs 80 × 25 — one more row."))
        << s.dump();
    EXPECT_EQ(s.rowTrimmed(2), "Please make the window larger, or press Esc to leave the program.");
    s.resize(24, 78);
    ASSERT_TRUE(s.waitForRow(
        1, "This window is 78 × 24; the program needs 80 × 25 — 2 more columns and one"))
        << s.dump();
    EXPECT_TRUE(showsTheNotice(s));
    s.resize(20, 100);
    ASSERT_TRUE(
        s.waitForRow(1, "This window is 100 × 20; the program needs 80 × 25 — 5 more rows."))
        << s.dump();
    EXPECT_TRUE(showsTheNotice(s));
    s.resize(25, 80);
    EXPECT_TRUE(s.waitUntil([&] { return bool(terminalShows(s, modelAfter({}))); }, 3s))
        << terminalShows(s, modelAfter({})).message();
}

struct KeysCase {
    const char* name;
    std::string before;              // typed on the full-size screen, one key at a time
    std::string inSmallWindow;       // typed while the window is too small
    std::vector<KeyCode> waitingOn;  // the keys that led to the screen shown afterwards
};

void PrintTo(const KeysCase& c, std::ostream* out) { *out << c.name; }

// A chapter to print, a Master Menu to start, a plausible date so that Enter
// would go straight to it: everything that a key acting unseen would use.
class KeysInASmallWindow : public ::testing::TestWithParam<KeysCase> {};

TEST_P(KeysInASmallWindow, DoNothingAndTheWaitingScreenComesBackWhole) {
    if (fakeTimeLibrary().empty())
        GTEST_SKIP() << "libfaketime is not installed";
    const KeysCase& c = GetParam();
    PtySession s(underFakeDate(PlausibleDate));
    const std::string chapter = testing::chapterOfLines(30);
    const std::string record = setupRecord('0');
    s.writeFile(testing::FirstSelectedFile, chapter);
    s.writeFile("QXSETUP3.CTL", record);
    s.writeFile("QXMMENU3.EXE", "#!/bin/sh\necho started > menu-started.txt\n");
    std::filesystem::permissions(s.directory() / "QXMMENU3.EXE", std::filesystem::perms::all);
    s.start();
    ASSERT_TRUE(s.waitForRow(24, Row24)) << s.dump();
    for (char key : c.before) {
        s.send(std::string(1, key));
        s.settle(150ms);
    }
    const TextScreen waiting =
        modelAfter(c.waitingOn, {{std::string(testing::FirstSelectedFile), chapter},
                                 {"QXSETUP3.CTL", record}});
    ASSERT_TRUE(terminalShows(s, waiting));

    s.resize(20, 60);
    ASSERT_TRUE(s.waitUntil([&] { return noticeShown(s); })) << s.dump();
    for (char key : c.inSmallWindow) {
        s.send(std::string(1, key)); // one at a time: each would reach a wait of its own
        s.settle(150ms);
    }
    s.settle(300ms);
    EXPECT_TRUE(s.running());
    EXPECT_TRUE(noticeShown(s)) << s.dump();
    const std::filesystem::path printer = s.sideDirectory() / "printer.out";
    EXPECT_TRUE(!std::filesystem::exists(printer) || std::filesystem::file_size(printer) == 0)
        << "something was printed";
    EXPECT_EQ(s.readFile("QXSETUP3.CTL"), record) << "the setup file was written";
    EXPECT_FALSE(s.exists("menu-started.txt")) << "the Master Menu was started";

    s.resize(25, 80);
    EXPECT_TRUE(s.waitUntil([&] { return bool(terminalShows(s, waiting)); }, 3s))
        << terminalShows(s, waiting).message();
    // And it waits as before: a key acts on that screen (Q is a wrong key on both).
    s.send("q");
    EXPECT_TRUE(s.waitForRow(25, WrongKey)) << s.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeysInASmallWindow,
    ::testing::Values(KeysCase{"PrintFromTheStartScreen", "", "mpn", {}},
                      KeysCase{"EnterOnTheStartScreen", "", "x\r", {}},
                      KeysCase{"PrintOnTheSelectionScreen", "m", "pn", {plainKey('m')}},
                      KeysCase{"ViewOnTheSelectionScreen", "m", "v", {plainKey('m')}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SmallWindowE2e, EscEndsTheProgramOnAClearedRestoredTerminal) {
    PtySession s(sizeOf(20, 60));
    // A suite's folder: the program has nothing to say after the end.
    s.writeFile("QXSETUP3.CTL", setupRecord('0'));
    s.start();
    ASSERT_TRUE(s.waitUntil([&] { return noticeShown(s); })) << s.dump();
    s.settle(100ms);
    s.send("\x1b");
    std::optional<ExitStatus> status = s.waitForExit(3s);
    ASSERT_TRUE(status) << "Esc did not end the program in the small window";
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
    EXPECT_TRUE(blankInDefaultColours(s)); // the notice cleared too
    EXPECT_TRUE(terminalGivenBack(s));
}

// The window shrinks while the manual is open: Esc at the notice ends the
// program as it does over the start screen, not only the screen below it.
TEST(SmallWindowE2e, EscAtTheNoticeOverTheManualEndsTheProgram) {
    struct Case {
        const char* name;
        std::string keys;        // typed on the full-size screen, one at a time
        std::string shown;       // what the screen then shows
    };
    const Case cases[] = {
        {"selection screen", "m", std::string(ManualTitle)},
        {"viewer", "mv", testing::lineText(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtySession s;
        s.writeFile(testing::FirstSelectedFile, testing::chapterOfLines(30));
        s.start();
        ASSERT_TRUE(s.waitForRow(24, Row24)) << s.dump();
        for (char key : c.keys) {
            s.send(std::string(1, key));
            s.settle(150ms);
        }
        ASSERT_TRUE(s.waitForText(c.shown)) << s.dump();
        s.resize(24, 80);
        ASSERT_TRUE(s.waitUntil([&] { return bool(showsTheNotice(s)); }))
            << showsTheNotice(s).message();
        s.send("\x1b");
        std::optional<ExitStatus> status = s.waitForExit(3s);
        ASSERT_TRUE(status) << "Esc at the notice did not end the program\n" << s.dump();
        EXPECT_TRUE(status->exited);
        EXPECT_EQ(status->code, 0);
        EXPECT_TRUE(blankInDefaultColours(s));
        EXPECT_TRUE(terminalGivenBack(s));
    }
}

TEST(SmallWindowE2e, TheStartScreenComesBackWholeAfterEveryShrink) {
    PtySession s(sizeOf(20, 60));
    s.start();
    ASSERT_TRUE(s.waitUntil([&] { return noticeShown(s); })) << s.dump();
    struct Size {
        int rows;
        int columns;
        bool large;
    };
    for (Size size : {Size{25, 80, true}, Size{24, 80, false}, Size{30, 100, true},
                      Size{25, 79, false}, Size{25, 80, true}}) {
        SCOPED_TRACE(std::to_string(size.columns) + " x " + std::to_string(size.rows));
        s.resize(size.rows, size.columns);
        if (size.large) {
            ASSERT_TRUE(s.waitUntil([&] { return bool(terminalShows(s, modelAfter({}))); }, 3s))
                << terminalShows(s, modelAfter({})).message();
            EXPECT_TRUE(blankBeyondTheScreen(s));
        } else {
            ASSERT_TRUE(s.waitUntil([&] { return noticeShown(s); })) << s.dump();
        }
    }
}

} // namespace
} // namespace qx::e2e
