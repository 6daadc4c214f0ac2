/*
 * Drives the chapter viewer through the whole program with scripted keys and checks the screen and
 * the app state that are left when the keys run out. ViewerHarness supplies the generated chapter
 * and the keys that open it, so a test only appends the keys it is about. expectWindow and
 * percentRow build the expected text of rows 3 to 22 and of the heading row, and the last test
 * counts screen changes between key waits to check how much is redrawn.
 */
#include "manual_fixtures.h"
#include "screen_assertions.h"

#include <gtest/gtest.h>

namespace qx::testing {
namespace {

constexpr std::string_view BeginningAlert = "You are at the beginning of the chapter.";
constexpr std::string_view EndAlert = "You are at the end of the chapter.";

// Extended keys differ in the second half of the KeyCode, which is why the traces below print
// key.second.
const KeyCode Up = extendedKey(keys::Up), Down = extendedKey(keys::Down),
              PgUp = extendedKey(keys::PageUp), PgDn = extendedKey(keys::PageDown),
              Home = extendedKey(keys::Home), End = extendedKey(keys::End);

// The manual opened and chapter 7 (a generated chapter of `lines` lines) in the viewer.
struct ViewerHarness : ManualHarness {
    // The base constructor has already queued M, so V comes second and finds chapter 7 selected.
    // Keys that a test presses later are read in the viewer. A headLength of 72 or less makes the
    // chapter indented.
    explicit ViewerHarness(int lines, int headLength = 79, char scheme = '0') : ManualHarness(scheme) {
        fake.files.writeFile(FirstSelectedFile, chapterOfLines(lines, headLength));
        fake.keyboard.press("V");
    }
};

std::string percentRow(std::string_view heading, int percent) {
    char text[8];
    // Three digits and the sign take four cells for 0 to 100, so the heading is padded to 75 and
    // the indicator fills columns 76 to 79.
    std::snprintf(text, sizeof text, "%3d%%", percent);
    std::string row(heading);
    row.resize(75, ' ');
    return row + text;
}

constexpr std::string_view Chapter7Heading = "CHAPTER  7.   USER'S MANUAL: HOW TO DISPLAY AND PRINT ";

// The window shows lines first..last from column 1, the rest of it blank.
void expectWindow(const TextScreen& screen, int first, int last) {
    for (int row = 3; row <= 22; ++row) {
        int line = first + row - 3;
        EXPECT_TRUE(rowIs(screen, row, line <= last ? lineText(line) : ""));
    }
}

TEST(ChapterViewer, EntryShowsHeadingFirstLinesHelpAndPosition) {
    ViewerHarness h(100, 79, '4'); // scheme 4: normal 15 on 4, highlight 14
    h.runProgram();
    const TextScreen& screen = h.fake.screen;
    EXPECT_TRUE(rowIs(screen, 1, percentRow(Chapter7Heading, 20)));
    EXPECT_TRUE(pieceIs(screen, 1, 1, Chapter7Heading, 15, 4));
    EXPECT_TRUE(pieceIs(screen, 1, 76, " 20%", 15, 4));
    EXPECT_TRUE(pieceIs(screen, 2, 1, std::string(79, '-'), 14, 4));
    EXPECT_TRUE(pieceIs(screen, 23, 1, std::string(79, '-'), 14, 4));
    expectWindow(screen, 1, 20);
    EXPECT_TRUE(rowIs(screen, 24, "Use  \x18 \x19 PgUp PgDn Home End  to move through the chapter or press Esc to eXit."));
    EXPECT_TRUE(pieceIs(screen, 24, 1, "Use  ", 15, 4));
    EXPECT_TRUE(pieceIs(screen, 24, 6, "\x18 \x19 PgUp PgDn Home End", 14, 4));
    EXPECT_TRUE(pieceIs(screen, 24, 28, "  to move through the chapter or press ", 15, 4));
    EXPECT_TRUE(pieceIs(screen, 24, 67, "Esc", 14, 4));
    EXPECT_TRUE(pieceIs(screen, 24, 70, " to eXit.", 15, 4));
    EXPECT_TRUE(backgroundIs(screen, 1, 24, 4));
    EXPECT_TRUE(cursorAt(screen, 24, 79, true));
    // Rows 3 to 22 give a window of 20 lines, the page size behind the numbers in these tests.
    EXPECT_EQ(h.app.windowTop, 3);
    EXPECT_EQ(h.app.windowBottom, 22);
}

TEST(ChapterViewer, AppendixHeading) {
    ManualHarness h;
    h.fake.files.writeFile("QX3XREGF.HLP", chapterOfLines(3));
    // End selects the last catalogue row, whose file this is, so it must be pressed before V.
    // Three lines fit the window at once, hence 100 percent.
    h.fake.keyboard.pressExtended(keys::End).press("V");
    h.runProgram();
    EXPECT_TRUE(rowIs(h.fake.screen, 1, percentRow("APPENDIX D.   REGISTRATION FORM", 100)));
}

TEST(ChapterViewer, Movements) {
    struct Case {
        const char* name;
        int lines;
        std::vector<KeyCode> keys;
        int first;
        int last;
        int percent;
        std::string_view alert;
    };
    const Case cases[] = {
        {"100 lines on entry", 100, {}, 1, 20, 20, ""},
        {"PgDn", 100, {PgDn}, 16, 35, 35, ""},
        {"PgDn End", 100, {PgDn, End}, 81, 100, 100, ""},
        {"PgDn End PgUp", 100, {PgDn, End, PgUp}, 66, 85, 85, ""},
        {"PgDn End PgUp Home", 100, {PgDn, End, PgUp, Home}, 1, 20, 20, ""},
        {"Down", 100, {Down}, 2, 21, 21, ""},
        {"Down Down Up", 100, {Down, Down, Up}, 2, 21, 21, ""},
        {"PgDn stops at the last page", 100, {End, PgUp, PgDn}, 81, 100, 100, ""},
        {"PgUp stops at line 1", 100, {Down, Down, PgUp}, 1, 20, 20, ""},
        {"keypad digits", 100, {plainKey('3'), plainKey('2'), plainKey('2'), plainKey('8')}, 17, 36, 36, ""},
        {"keypad 1 and 9", 100, {plainKey('1'), plainKey('9')}, 66, 85, 85, ""},
        {"keypad 7", 100, {plainKey('1'), plainKey('7')}, 1, 20, 20, ""},
        {"21 lines: Down", 21, {Down}, 2, 21, 100, ""},
        {"21 lines: Down twice", 21, {Down, Down}, 2, 21, 100, EndAlert},
        {"299 lines on entry", 299, {}, 1, 20, 6, ""},
        {"299 lines at the end", 299, {End}, 280, 299, 100, ""},
        {"Up at the beginning", 100, {Up}, 1, 20, 20, BeginningAlert},
        {"PgUp at the beginning", 100, {PgUp}, 1, 20, 20, BeginningAlert},
        {"Home at the beginning", 100, {Home}, 1, 20, 20, BeginningAlert},
        {"Down at the end", 100, {End, Down}, 81, 100, 100, EndAlert},
        {"PgDn at the end", 100, {End, PgDn}, 81, 100, 100, EndAlert},
        {"End at the end", 100, {End, End}, 81, 100, 100, EndAlert},
        {"alert after a move keeps the indicator", 100, {Down, Down, Up, Up, Up}, 1, 20, 20, BeginningAlert},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewerHarness h(c.lines);
        for (KeyCode key : c.keys)
            h.fake.keyboard.press(key);
        h.runProgram();
        EXPECT_EQ(h.app.firstLine, c.first);
        EXPECT_EQ(h.app.lastLine, c.last);
        expectWindow(h.fake.screen, c.first, c.last);
        EXPECT_TRUE(rowIs(h.fake.screen, 1, percentRow(Chapter7Heading, c.percent)));
        EXPECT_TRUE(rowIs(h.fake.screen, 25, c.alert));
        // Each case raises at most one alert, with its last key, so one beep is expected with it
        // and none without.
        EXPECT_EQ(h.fake.speaker.beeps, c.alert.empty() ? 0 : 1);
        EXPECT_TRUE(cursorAt(h.fake.screen, 24, 79, true));
    }
}

TEST(ChapterViewer, AShortChapterIsShownWholeAndNoKeyMovesIt) {
    for (KeyCode key : {Down, PgDn, End, Up, PgUp, Home}) {
        SCOPED_TRACE(key.second);
        ViewerHarness h(12);
        h.fake.keyboard.press(key);
        h.runProgram();
        expectWindow(h.fake.screen, 1, 12);
        EXPECT_TRUE(rowIs(h.fake.screen, 1, percentRow(Chapter7Heading, 100)));
        // The alert depends on the direction of the key, since this chapter is at its beginning
        // and its end at once.
        bool forward = key == Down || key == PgDn || key == End;
        EXPECT_TRUE(rowIs(h.fake.screen, 25, forward ? EndAlert : BeginningAlert));
    }
}

TEST(ChapterViewer, IndentedChapterStartsAtColumn5WithItsFirst75Characters) {
    ProgramHarness h;
    std::string wide(79, 'w');
    wide[74] = 'L'; // the 75th character is the last one shown
    // A head of 72 characters is the longest that still indents. Text from column 5 has room for
    // 75 characters up to column 79, so the last four of the 79 stored ones are not shown.
    h.fake.files.writeFile(FirstSelectedFile, crlfLines({std::string(72, 'H'), wide, "short"}));
    h.fake.keyboard.press("MV");
    h.runProgram();
    EXPECT_EQ(h.app.chapterText.textColumn, 5);
    EXPECT_TRUE(rowIs(h.fake.screen, 3, "    " + wide.substr(0, 75)));
    EXPECT_TRUE(rowIs(h.fake.screen, 4, "    short"));
    EXPECT_TRUE(rowIs(h.fake.screen, 1, percentRow(Chapter7Heading, 100)));
}

TEST(ChapterViewer, IndentedLinesScrollInAtColumn5) {
    ViewerHarness h(40, 60);
    h.fake.keyboard.press(Down);
    h.runProgram();
    // Row 3 holds a line moved by the scroll and row 22 the newly drawn one; both must keep the
    // indent.
    EXPECT_TRUE(rowIs(h.fake.screen, 3, "    " + lineText(2)));
    EXPECT_TRUE(rowIs(h.fake.screen, 22, "    " + lineText(21)));
}

TEST(ChapterViewer, OnlyEscLeaves) {
    for (KeyCode key : {plainKey('x'), plainKey('X'), plainKey(keys::Enter), plainKey('v'),
                        extendedKey(keys::F1), extendedKey(77 /* Right */)}) {
        SCOPED_TRACE(key.first * 1000 + key.second);
        ViewerHarness h(100);
        // Down comes first so that the window stands at 2..21; a wrong key that reset the position
        // would then show. Leaving with Esc is exercised in the selection screen tests.
        h.fake.keyboard.press(Down).press(key);
        h.runProgram();
        EXPECT_TRUE(rowIs(h.fake.screen, 25, "Wrong key pressed, try again."));
        EXPECT_TRUE(rowIs(h.fake.screen, 1, percentRow(Chapter7Heading, 21)));
        expectWindow(h.fake.screen, 2, 21);
    }
}

TEST(ChapterViewer, TheNextKeyBlanksTheAlert) {
    ViewerHarness h(100);
    h.fake.keyboard.press(Up).press(Down);
    h.runProgram();
    EXPECT_TRUE(rowsBlank(h.fake.screen, 25, 25));
    EXPECT_TRUE(rowIs(h.fake.screen, 1, percentRow(Chapter7Heading, 21)));
}

TEST(ChapterViewer, LineStepsScrollTheWindowAndDrawOneLine) {
    ViewerHarness h(100, 79, '4');
    h.fake.keyboard.press(Down).press(Up).press(PgDn);
    std::vector<std::vector<ScrollEvent>> scrolls;
    std::vector<std::uint64_t> changes;
    h.fake.keyboard.beforeWait = [&] {
        // The events are copied before forgetChanges drops them, so each entry holds only the
        // scrolls since the previous wait. The change count runs on, so the checks below take
        // differences.
        scrolls.push_back(h.fake.screen.scrollEvents());
        h.fake.screen.forgetChanges(); // as the presenter does once it has shown them
        changes.push_back(h.fake.screen.changeCount());
    };
    h.runProgram();
    // Waits: start screen, selection screen, viewer entry, after Down, Up, PgDn.
    ASSERT_EQ(scrolls.size(), 6u);
    // Rows uncovered by a scroll must be filled in the normal colours of scheme 4, or the
    // background would break up.
    const Attribute normal = makeAttribute(15, 4);
    ASSERT_EQ(scrolls[3].size(), 1u);
    EXPECT_EQ(scrolls[3][0].direction, ScrollDirection::Up);
    EXPECT_EQ(scrolls[3][0].firstRow, 3);
    EXPECT_EQ(scrolls[3][0].lastRow, 22);
    EXPECT_EQ(scrolls[3][0].fill, normal);
    ASSERT_EQ(scrolls[4].size(), 1u);
    EXPECT_EQ(scrolls[4][0].direction, ScrollDirection::Down);
    EXPECT_TRUE(scrolls[5].empty());
    // One scroll, one line of 79 cells and the four cells of the indicator.
    EXPECT_EQ(changes[3] - changes[2], 1u + 79 + 4);
    EXPECT_EQ(changes[4] - changes[3], 1u + 79 + 4);
    // A page move redraws all 20 lines of 79 cells without a scroll, 1584 changes with the
    // indicator against 84 for a line step.
    EXPECT_EQ(changes[5] - changes[4], 20u * 79 + 4);
    EXPECT_TRUE(backgroundIs(h.fake.screen, 3, 22, 4));
}

} // namespace
} // namespace qx::testing
