/*
 * Drives the manual's selection screen with scripted keys and checks the list, the selector block,
 * the alerts and the way into the viewer and back. ManualHarness queues the M that opens the
 * screen, so keys pressed in a test follow it, and the run ends when they are used up. expectList
 * and expectMovement compare the app's list position with the text and colours of each list row.
 * Several tests hook beforeWait to look at the screen between keys, and their wait numbers depend
 * on the exact number of keys queued.
 */
#include "manual_fixtures.h"
#include "screen_assertions.h"

#include <gtest/gtest.h>

namespace qx::testing {
namespace {

constexpr std::string_view BeginningAlert = "Selector block is at beginning of data.";
constexpr std::string_view EndAlert = "Selector block is at end of data.";
constexpr std::string_view WrongKey = "Wrong key pressed, try again.";

// The list row of a catalogue row as the screen shows it.
std::string listRow(int chapter) {
    // Both words are padded to nine characters, so the heading text starts in column 21 for
    // chapters and appendices alike.
    return std::string(11, ' ') + (isAppendix(chapter) ? " APPENDIX" : " CHAPTER ") +
           std::string(headingText(chapter));
}

// The list shows first..first+16 and the selector block is on `selected`.
void expectList(const ManualHarness& h, int first, int selected) {
    // The colours below are those of the default scheme, 7 on 0 with the block reversed, so this
    // check fits only a harness built without another scheme digit.
    const TextScreen& screen = h.fake.screen;
    EXPECT_EQ(h.app.firstListed, first);
    EXPECT_EQ(h.app.lastListed, first + 16);
    EXPECT_EQ(h.app.selectedChapter, selected);
    for (int row = 3; row <= 19; ++row) {
        int chapter = first + row - 3;
        EXPECT_TRUE(rowIs(screen, row, listRow(chapter)));
        bool block = chapter == selected;
        // The check starts at column 12, where the block begins, and includes one blank after the
        // heading. Testing the normal colours on the other rows also catches a block left behind
        // on an old row.
        EXPECT_TRUE(pieceIs(screen, row, 12, listRow(chapter).substr(11) + " ", block ? 0 : 7,
                            block ? 7 : 0))
            << "chapter " << chapter;
    }
    // The list starts in row 3, so chapter 7 in a list from 1 is on row 9.
    EXPECT_EQ(h.app.selectedRow, selected - first + 3);
}

TEST(SelectionScreen, EntryShowsChapters1To17WithChapter7Selected) {
    ManualHarness h;
    EXPECT_EQ(h.runProgram(), RunEnd::ScriptEnded);
    const TextScreen& screen = h.fake.screen;
    EXPECT_TRUE(rowIs(screen, 1, "QUORVEX - RELEASE 3.00" + std::string(31, ' ') +
                                     "USER MANUAL DISPLAY SCREEN"));
    EXPECT_TRUE(pieceIs(screen, 2, 1, std::string(79, '-'), 15, 0));
    EXPECT_TRUE(pieceIs(screen, 20, 1, std::string(79, '-'), 15, 0));
    expectList(h, 1, 7);
    EXPECT_TRUE(rowIs(screen, 9, "            CHAPTER  7.   USER'S MANUAL: HOW TO DISPLAY AND PRINT"));
    EXPECT_TRUE(rowIs(screen, 21, "Use the  \x18 \x19  PgUp PgDn Home End  keys to select a chapter for display or print"));
    EXPECT_TRUE(rowIs(screen, 22, "V=VIEW  selected chapter only      T=print TABLE of contents, with a cover page"));
    EXPECT_TRUE(rowIs(screen, 23, "P=PRINT selected chapter only      A=print ALL chapters beginning with selected"));
    EXPECT_TRUE(rowIs(screen, 24, "Press appropriate key for required function:                      X or Esc=EXIT"));
    EXPECT_TRUE(pieceIs(screen, 21, 1, "Use the  ", 7, 0));
    EXPECT_TRUE(pieceIs(screen, 21, 10, "\x18 \x19  PgUp PgDn Home End", 15, 0));
    EXPECT_TRUE(pieceIs(screen, 21, 33, "  keys", 7, 0));
    // These are the places of the key letters V, T, P, A and X. The letter is read back from the
    // screen because its text is checked above; only its highlight is tested here.
    for (auto [row, column] : {std::pair{22, 1}, {22, 36}, {23, 1}, {23, 36}, {24, 67}})
        EXPECT_TRUE(pieceIs(screen, row, column, screen.rowText(row).substr(column - 1, 1), 15, 0));
    EXPECT_TRUE(pieceIs(screen, 22, 2, "=VIEW", 7, 0));
    EXPECT_TRUE(pieceIs(screen, 24, 68, " or ", 7, 0));
    EXPECT_TRUE(pieceIs(screen, 24, 72, "Esc", 15, 0));
    EXPECT_TRUE(pieceIs(screen, 24, 75, "=EXIT", 7, 0));
    // The prompt is 44 characters long, so the cursor waits right behind it.
    EXPECT_TRUE(cursorAt(screen, 24, 45, true));
    // Rows are written 79 wide; the last cell of row 24 must stay blank.
    EXPECT_EQ(screen.cell(24, 80).character, ' ');
}

// Keys on the selection screen of scheme 4, and where they leave the list.
struct Movement {
    const char* name;
    std::vector<KeyCode> keys;
    int first;
    int selected;
    // Empty means that no alert is expected: row 25 blank and no beep.
    std::string_view alert;
};

// Scheme 4 is used instead of the default, so a step that redrew a row in fixed colours would fail
// here.
void expectMovement(const Movement& c) {
    SCOPED_TRACE(c.name);
    ManualHarness h('4');
    for (KeyCode key : c.keys)
        h.fake.keyboard.press(key);
    EXPECT_EQ(h.runProgram(), RunEnd::ScriptEnded);
    // Scheme 4: normal 15 on 4, block 0 on 3.
    const TextScreen& screen = h.fake.screen;
    EXPECT_EQ(h.app.firstListed, c.first);
    EXPECT_EQ(h.app.selectedChapter, c.selected);
    for (int row = 3; row <= 19; ++row) {
        int chapter = c.first + row - 3;
        bool block = chapter == c.selected;
        EXPECT_TRUE(rowIs(screen, row, listRow(chapter)));
        EXPECT_TRUE(pieceIs(screen, row, 12, listRow(chapter).substr(11) + " ", block ? 0 : 15,
                            block ? 3 : 4));
    }
    EXPECT_TRUE(rowIs(screen, 25, c.alert));
    // The alert cases raise theirs with the last key, so the beep count is also a check that the
    // earlier keys were accepted.
    EXPECT_EQ(h.fake.speaker.beeps, c.alert.empty() ? 0 : 1);
    EXPECT_TRUE(cursorAt(screen, 24, 45, true));
}

TEST(SelectionScreen, Movements) {
    const KeyCode Up = extendedKey(keys::Up), Down = extendedKey(keys::Down),
                  PgUp = extendedKey(keys::PageUp), PgDn = extendedKey(keys::PageDown),
                  Home = extendedKey(keys::Home), End = extendedKey(keys::End);
    const std::vector<KeyCode> tenDowns(10, Down);
    // The first list is taken by value, so tenDowns stays unchanged and can be used again.
    auto then = [](std::vector<KeyCode> a, std::initializer_list<KeyCode> b) {
        a.insert(a.end(), b);
        return a;
    };
    // The list holds 25 rows and shows 17, so its top runs from 1 to 9. Up and Down move the block
    // and scroll only at the window's edge: ten Downs reach chapter 17 on the bottom row, and the
    // eleventh moves the list to 2..18. From chapter 25 in 9..25, sixteen Ups reach the top row
    // and the seventeenth scrolls to 8. An alert comes only if the selection cannot move, so PgDn
    // with chapter 20 selected goes to 25 without one although the list stays where it is.
    const Movement cases[] = {
        {"Down", {Down}, 1, 8, ""},
        {"Up", {Up}, 1, 6, ""},
        {"Down to the bottom row", tenDowns, 1, 17, ""},
        {"Down from the bottom row scrolls", then(tenDowns, {Down}), 2, 18, ""},
        {"Up from the top row scrolls", then(tenDowns, {Down, Up, Up, Up, Up, Up, Up, Up, Up, Up, Up, Up, Up, Up, Up, Up, Up, Up}), 1, 1, ""},
        {"PgDn after entry", {PgDn}, 9, 25, ""},
        {"PgDn then PgUp", {PgDn, PgUp}, 1, 1, ""},
        {"End then Home", {PgDn, PgUp, End, Home}, 1, 1, ""},
        {"Up at the top row of a later list", {PgDn, Home, End, Up, Up, Up, Up, Up, Up, Up, Up, Up, Up, Up, Up, Up, Up, Up, Up, Up}, 8, 8, ""},
        {"End after entry", {End}, 9, 25, ""},
        {"Home after entry selects chapter 1 without scrolling", {Home}, 1, 1, ""},
        {"PgUp after entry selects chapter 1", {PgUp}, 1, 1, ""},
        {"PgDn with chapter 20 selected", {PgDn, Up, Up, Up, Up, Up, PgDn}, 9, 25, ""},
        {"End with chapter 20 selected", {PgDn, Up, Up, Up, Up, Up, End}, 9, 25, ""},
        {"second PgDn", {PgDn, PgDn}, 9, 25, EndAlert},
        {"End at the end", {End, End}, 9, 25, EndAlert},
        {"Down at the end", {End, Down}, 9, 25, EndAlert},
        {"Up at chapter 1", {Home, Up}, 1, 1, BeginningAlert},
        {"PgUp at chapter 1", {Home, PgUp}, 1, 1, BeginningAlert},
        {"Home at chapter 1", {Home, Home}, 1, 1, BeginningAlert},
        {"keypad 2 and 8", {plainKey('2'), plainKey('2'), plainKey('8')}, 1, 8, ""},
        {"keypad 3", {plainKey('3')}, 9, 25, ""},
        {"keypad 3 then 9", {plainKey('3'), plainKey('9')}, 1, 1, ""},
        {"keypad 1 then 7", {plainKey('1'), plainKey('7')}, 1, 1, ""},
        {"keypad 7 twice", {plainKey('7'), plainKey('7')}, 1, 1, BeginningAlert},
    };
    for (const Movement& c : cases)
        expectMovement(c);
}

TEST(SelectionScreen, AStepPastTheEdgeScrollsTheWindowAndDrawsOneRow) {
    ManualHarness h;
    // Ten steps take the block from chapter 7 to 17 on the bottom row, and the eleventh has to
    // scroll.
    for (int i = 0; i < 11; ++i)
        h.fake.keyboard.pressExtended(keys::Down);
    h.fake.keyboard.pressExtended(keys::Up);
    std::vector<std::vector<ScrollEvent>> scrolls;
    std::vector<std::uint64_t> changes;
    h.fake.keyboard.beforeWait = [&] {
        scrolls.push_back(h.fake.screen.scrollEvents());
        h.fake.screen.forgetChanges(); // as the presenter does once it has shown them
        changes.push_back(h.fake.screen.changeCount());
    };
    h.runProgram();
    // Waits: start screen, entry, ten steps inside the window, one past it, one back up.
    ASSERT_EQ(scrolls.size(), 14u);
    // A step inside the window may touch only the two block rows of 56 cells each, 112 changes,
    // and must not scroll.
    for (std::size_t wait = 2; wait <= 11; ++wait) {
        EXPECT_TRUE(scrolls[wait].empty()) << wait;
        EXPECT_EQ(changes[wait] - changes[wait - 1], 2u * 56) << wait; // old and new block row
    }
    // The window scrolls once over rows 3 to 19, and the row it uncovers is filled with the normal
    // colours.
    ASSERT_EQ(scrolls[12].size(), 1u);
    EXPECT_EQ(scrolls[12][0].direction, ScrollDirection::Up);
    EXPECT_EQ(scrolls[12][0].firstRow, 3);
    EXPECT_EQ(scrolls[12][0].lastRow, 19);
    EXPECT_EQ(scrolls[12][0].fill, makeAttribute(7, 0));
    // One scroll, the new row, and the block drawn off and on.
    EXPECT_EQ(changes[12] - changes[11], 1u + 3 * 56);
    EXPECT_TRUE(scrolls[13].empty()); // Up from row 19 stays inside the window
}

TEST(SelectionScreen, WrongKeys) {
    // The digit 5 is wrong although its neighbours 2 and 8 move the block, and so is the Left
    // arrow.
    const KeyCode keysToTry[] = {plainKey('q'),           plainKey(keys::Enter),
                                 extendedKey(keys::F1),    extendedKey(75 /* Left */),
                                 plainKey('5'),           plainKey(' ')};
    for (KeyCode key : keysToTry) {
        SCOPED_TRACE(static_cast<int>(key.first) * 1000 + key.second);
        ManualHarness h;
        h.fake.keyboard.press(key);
        std::vector<std::uint64_t> changes;
        h.fake.keyboard.beforeWait = [&] { changes.push_back(h.fake.screen.changeCount()); };
        h.runProgram();
        EXPECT_TRUE(rowIs(h.fake.screen, 25, WrongKey));
        expectList(h, 1, 7);
        // Only the alert was written: the list and the block stay as they were.
        ASSERT_EQ(changes.size(), 3u);
        // Entry 1 is taken with the selection screen drawn and entry 2 after the wrong key, so the
        // difference is the 29 characters of the message.
        EXPECT_EQ(changes[2] - changes[1], WrongKey.size());
    }
}

TEST(SelectionScreen, XAndEscReturnToTheStartScreen) {
    for (KeyCode key : {plainKey('x'), plainKey('X'), plainKey(keys::Esc)}) {
        SCOPED_TRACE(key.first);
        ManualHarness h;
        h.fake.keyboard.press(key);
        int waits = 0;
        h.fake.keyboard.beforeWait = [&] { ++waits; };
        h.runProgram();
        // The waits are the start screen, the selection screen and the start screen again, which
        // shows that one key was enough to leave.
        EXPECT_EQ(waits, 3);
        EXPECT_TRUE(rowIs(h.fake.screen, 22, "Press Enter to proceed to the Master Menu (or Esc to cancel and return to DOS)."));
        EXPECT_TRUE(cursorAt(h.fake.screen, 24, 80, true));
    }
}

TEST(SelectionScreen, HOpensTheManualAndItAlwaysStartsAtChapter7) {
    ManualHarness h;
    // PgDn first moves the selection to chapter 25, so a position kept from the last visit would
    // show after H.
    h.fake.keyboard.pressExtended(keys::PageDown).press("xh");
    h.runProgram();
    expectList(h, 1, 7);
}

TEST(SelectionScreen, ViewAndBackRedrawsTheWholeScreenWithTheSameSelection) {
    ManualHarness h;
    // This is the file of chapter 10, which fifteen Ups from chapter 25 select. It is on row 4 of
    // the list 9..25, so coming back must restore both the list top and the block.
    h.fake.files.writeFile("QXSELEC3.HLP", chapterOfLines(40));
    h.fake.keyboard.pressExtended(keys::PageDown);
    for (int i = 0; i < 15; ++i)
        h.fake.keyboard.pressExtended(keys::Up);
    h.fake.keyboard.press("v").pressEsc();
    int waits = 0;
    h.fake.keyboard.beforeWait = [&] {
        // M, PgDn, fifteen Ups and v are 18 keys, so the nineteenth wait is the first one in the
        // viewer. Esc then leads to the twentieth, back on the list. Adding a key to the script
        // shifts both numbers.
        if (++waits == 19) { // in the viewer
            EXPECT_TRUE(rowIs(h.fake.screen, 3, lineText(1)));
        }
    };
    h.runProgram();
    EXPECT_EQ(waits, 20);
    expectList(h, 9, 10);
    EXPECT_TRUE(rowIs(h.fake.screen, 1, "QUORVEX - RELEASE 3.00" + std::string(31, ' ') +
                                            "USER MANUAL DISPLAY SCREEN"));
    EXPECT_TRUE(rowIs(h.fake.screen, 24, "Press appropriate key for required function:                      X or Esc=EXIT"));
}

TEST(SelectionScreen, ViewingTheLoadedChapterAgainReadsNoFile) {
    ManualHarness h;
    h.fake.files.writeFile(FirstSelectedFile, chapterOfLines(40));
    // The script leaves the viewer and then the manual before it views chapter 7 again, so the
    // loaded text has to outlast both.
    h.fake.keyboard.press("V").pressEsc().press("x").press("M").press("V");
    h.runProgram();
    EXPECT_EQ(h.fake.files.opens(FirstSelectedFile), 1);
    EXPECT_TRUE(rowIs(h.fake.screen, 3, lineText(1)));
    EXPECT_EQ(h.app.chapterText.loadedChapter, 7);
}

TEST(SelectionScreen, AFailedViewReadsAgainNextTime) {
    ManualHarness h;
    h.fake.keyboard.press("V");
    h.fake.keyboard.beforeWait = [&] {
        // The third wait follows the first V, which failed because the file does not exist yet.
        if (h.fake.keyboard.waits() == 3) {
            // Back on the selection screen with the alert and the help drawn again.
            EXPECT_TRUE(rowIs(h.fake.screen, 25, "Selected chapter not available."));
            EXPECT_TRUE(rowIs(h.fake.screen, 22, "V=VIEW  selected chapter only      T=print TABLE of contents, with a cover page"));
            expectList(h, 1, 7);
            EXPECT_EQ(h.app.chapterText.loadedChapter, -1);
            // The file appears before the second V is read. That V succeeds only if the failure
            // was not remembered as a loaded chapter.
            h.fake.files.writeFile(FirstSelectedFile, chapterOfLines(5));
        }
    };
    h.fake.keyboard.press("V");
    h.runProgram();
    EXPECT_EQ(h.fake.keyboard.waits(), 4);
    // The failed attempt counts as an open too, so two are expected.
    EXPECT_EQ(h.fake.files.opens(FirstSelectedFile), 2);
    EXPECT_TRUE(rowIs(h.fake.screen, 7, lineText(5)));
    EXPECT_EQ(h.app.chapterText.loadedChapter, 7);
}

TEST(SelectionScreen, AFailedLoadForgetsTheChapterHeldBefore) {
    ManualHarness h;
    h.fake.files.writeFile(FirstSelectedFile, chapterOfLines(5));
    // Chapter 7 loads, then Down selects chapter 8, which has no file.
    h.fake.keyboard.press("V").pressEsc().pressExtended(keys::Down).press("V");
    h.runProgram();
    // If 7 were still recorded here, a later V on chapter 7 would skip the read, as it does for a
    // chapter that is still loaded.
    EXPECT_EQ(h.app.chapterText.loadedChapter, -1);
    EXPECT_TRUE(rowIs(h.fake.screen, 25, "Selected chapter not available."));
}

} // namespace
} // namespace qx::testing
