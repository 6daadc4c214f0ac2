// A window smaller than 80 x 25: only a notice that fits it, keys that do
// nothing but Esc, which ends the program as usual, and the screen the program
// waits on shown whole once the window is large enough again.
#include "fake_date.h"
#include "given_back.h"
#include "model_compare.h"
#include "pty_session.h"
#include "screen_texts.h"

#include "../manual/manual_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>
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

// The words on the screen, row by row, without the punctuation around them.
std::vector<std::string> wordsShown(const PtySession& s) {
    std::vector<std::string> words;
    for (int row = 1; row <= s.rows(); ++row) {
        std::istringstream in(s.rowText(row));
        for (std::string word; in >> word;) {
            while (!word.empty() && std::ispunct(static_cast<unsigned char>(word.back())))
                word.pop_back();
            while (!word.empty() && std::ispunct(static_cast<unsigned char>(word.front())))
                word.erase(0, 1);
            if (!word.empty())
                words.push_back(word);
        }
    }
    return words;
}

// The notice in a window that is too low but wide enough for it on one row.
std::vector<std::string> wholeNotice() {
    PtySession s(sizeOf(20, 200));
    s.start();
    if (!s.waitUntil([&] { return noticeShown(s); }))
        return {};
    s.settle(100ms);
    return wordsShown(s);
}

TEST(SmallWindowE2e, TheNoticeFitsEveryWindowInWholeWordsAndNamesEsc) {
    const std::vector<std::string> whole = wholeNotice();
    ASSERT_FALSE(whole.empty()) << "no notice in a 200 x 20 window";
    EXPECT_NE(std::find(whole.begin(), whole.end(), "Esc"), whole.end())
        << "the notice does not name Esc";
    const std::set<std::string> known(whole.begin(), whole.end());
    struct Size {
        int rows;
        int columns;
    };
    for (Size size : {Size{20, 60}, Size{24, 80}, Size{25, 79}, Size{12, 40}, Size{10, 30}}) {
        SCOPED_TRACE(std::to_string(size.columns) + " x " + std::to_string(size.rows));
        PtySession s(sizeOf(size.rows, size.columns));
        s.start();
        ASSERT_TRUE(s.waitUntil([&] { return noticeShown(s); })) << s.dump();
        s.settle(100ms);
        // Wrapped or shortened, but every word whole: a word cut at the edge
        // of the window would show as two pieces that the notice does not have.
        const std::vector<std::string> words = wordsShown(s);
        for (const std::string& word : words)
            EXPECT_TRUE(known.count(word)) << "'" << word << "' is not a word of the notice\n"
                                           << s.dump();
        EXPECT_NE(std::find(words.begin(), words.end(), "Esc"), words.end()) << s.dump();
        EXPECT_TRUE(s.running());
    }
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
