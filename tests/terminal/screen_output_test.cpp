// The presenter's bytes for a few terminals written out here, so that what
// a scroll, a colour or a blank run costs is pinned exactly. Whether the
// bytes show the model right is the end-to-end tests' question; these pin
// that they are no more than they must be.
#include "platform/terminal/screen_output.h"

#include "presenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace qx {
namespace {

// A viewer-like screen: text rows 3-22, the cursor waiting on row 24.
void fillRows(TextScreen& model, int first, int last) {
    for (int row = first; row <= last; ++row) {
        model.moveCursor(row, 1);
        model.write("Line " + std::to_string(row));
    }
    model.moveCursor(24, 10);
    model.setCursorVisible(true);
}

// Rows filledFirst..filledLast shown, then the window of rows 3..windowLast
// scrolled up one row and "New" written on its freed last row: what a list
// or the viewer does on Down.
void shownThenScrolled(Presenter& p, TextScreen& model, int filledFirst, int filledLast, int windowLast) {
    model.clear();
    fillRows(model, filledFirst, filledLast);
    p.update(model);
    model.scrollWindow(ScrollDirection::Up, 3, windowLast, makeAttribute(7, 0));
    model.moveCursor(windowLast, 1);
    model.write("New");
}

TEST(ScreenOutput, AOneRowScrollSetsTheRegionOnceAndThenCostsAMoveALineFeedAndTheRow) {
    for (int background : {0, 1}) {
        SCOPED_TRACE(background);
        Presenter p(xtermLike());
        TextScreen model;
        model.setColours(7, background);
        model.clear();
        fillRows(model, 3, 22);
        p.update(model);

        model.scrollWindow(ScrollDirection::Up, 3, 22, makeAttribute(7, background));
        model.moveCursor(22, 1);
        model.write("New line one");
        model.moveCursor(24, 10);
        EXPECT_EQ(p.update(model), "\x1b[3;22r\x1b[22;1H\nNew line one\x1b[24;10H");

        model.scrollWindow(ScrollDirection::Up, 3, 22, makeAttribute(7, background));
        model.moveCursor(22, 1);
        model.write("New line two");
        model.moveCursor(24, 10);
        // The region is still set and the colours still in force: nothing is sent again.
        EXPECT_EQ(p.update(model), "\x1b[22;1H\nNew line two\x1b[24;10H");

        model.scrollWindow(ScrollDirection::Down, 3, 22, makeAttribute(7, background));
        model.moveCursor(3, 1);
        model.write("Back");
        model.moveCursor(24, 10);
        EXPECT_EQ(p.update(model), "\x1b[3;1H\x1bMBack\x1b[24;10H");
    }
}

TEST(ScreenOutput, AnUpdateLeavesItsColoursInForceAndTheNextSendsOnlyWhatDiffers) {
    Presenter p(xtermLike());
    TextScreen model;
    model.setColours(15, 1);
    model.clear();
    model.write("Blue");
    model.setCursorVisible(true);
    const std::string first = p.update(model);
    // The old screen scrolled away, cleared in blue, the text in white: the
    // colours of the PC through the palette.
    EXPECT_EQ(first.find("\x1b[m\x1b[1;25r\x1b[48;5;19m" + ScrolledAway + "\x1b[H\x1b[2J"), 0u) << first;
    EXPECT_NE(first.find("\x1b[38;5;231mBlue"), std::string::npos) << first;
    EXPECT_EQ(first.rfind("\x1b[m"), 0u) << "no reset at the end of the update";

    model.moveCursor(1, 5);
    model.write("!");
    EXPECT_EQ(p.update(model), "!");
    EXPECT_EQ(p.update(model), "") << "an update with nothing changed sends nothing";
}

// A repaint clears in the colour that most blanks have, so that they need
// no bytes of their own; a character in its own background colour counts as
// a blank, for it shows only that background.
TEST(ScreenOutput, ARepaintClearsInTheColourThatMostBlanksHave) {
    struct Case {
        const char* name;
        Attribute cleared;  // the screen's colours
        int hiddenRows;     // rows of characters in blue on blue
        Attribute text;     // a few words in these colours on row 1
        std::string colour; // set before the clear
    };
    const Case cases[] = {
        {"blue blanks, words on black", makeAttribute(15, 1), 0, makeAttribute(7, 0), "\x1b[48;5;19m"},
        {"black blanks, more hidden on blue", makeAttribute(7, 0), 14, makeAttribute(7, 0), "\x1b[48;5;19m"},
        {"black blanks, fewer hidden on blue", makeAttribute(7, 0), 5, makeAttribute(15, 1), "\x1b[48;5;16m"},
    };
    for (const Case& c : cases) {
        Presenter p(xtermLike());
        TextScreen model;
        model.setColours(foregroundOf(c.cleared), backgroundOf(c.cleared));
        model.clear();
        model.setColours(1, 1);
        for (int row = 0; row < c.hiddenRows; ++row) {
            model.moveCursor(10 + row, 1);
            model.writeRepeated('X', ScreenColumns);
        }
        model.setColours(foregroundOf(c.text), backgroundOf(c.text));
        model.moveCursor(1, 1);
        model.write("Some words");
        const std::string out = p.update(model);
        EXPECT_EQ(out.find("\x1b[m\x1b[1;25r" + c.colour + ScrolledAway + "\x1b[H\x1b[2J"), 0u) << c.name << ": " << out;
    }
}

TEST(ScreenOutput, TheCursorIsShownOrHiddenOnlyWhenThatChanges) {
    Presenter p(xtermLike());
    TextScreen model;
    model.clear();
    model.moveCursor(24, 80);
    model.setCursorVisible(true);
    const std::string first = p.update(model);
    EXPECT_NE(first.find("\x1b[?25h"), std::string::npos);
    EXPECT_EQ(p.update(model), "");
    model.setCursorVisible(false);
    EXPECT_EQ(p.update(model), "\x1b[?25l");
    model.setCursorVisible(true);
    EXPECT_EQ(p.update(model), "\x1b[?25h");
}

TEST(ScreenOutput, WithoutColourEraseBlanksInColourAreSentAndTheErasedOnesAreInTheDefaultColours) {
    TerminalCapabilities caps = xtermLike();
    caps.backColourErase = false;
    caps.eraseCharacters = {};
    Presenter p(caps);
    TextScreen model;
    model.setColours(7, 1);
    model.clear();
    model.setColours(7, 0);
    model.moveCursor(2, 1);
    model.write("ab");
    std::string out = p.update(model);
    // The clear is in the terminal's own colours; every blue blank is a space.
    EXPECT_EQ(out.find("\x1b[m\x1b[1;25r" + ScrolledAway + "\x1b[H\x1b[2J"), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), ' '), 80 * 25 - 2);
    // A blank needs no foreground colour: only the background is set for them.
    EXPECT_NE(out.find("\x1b[2J\x1b[48;5;19m "), std::string::npos) << out;

    // With the terminal's repeat, a run costs one character and the repeat.
    caps.repeatCharacter = {"%p1%c\x1b[%p2%{1}%-%db"};
    Presenter q(caps);
    out = q.update(model);
    EXPECT_LT(out.size(), 400u) << out;
    EXPECT_NE(out.find(" \x1b[79b"), std::string::npos) << out;
}

TEST(ScreenOutput, WithoutColourEraseAScrollKeepsTheColoursInForceAndWritesTheFreedRowWhole) {
    TerminalCapabilities caps = xtermLike();
    caps.backColourErase = false;
    caps.eraseCharacters = {};
    Presenter p(caps);
    TextScreen model;
    model.setColours(7, 0);
    model.clear();
    fillRows(model, 3, 22);
    p.update(model);

    // Whatever the erase leaves, the row is all black blanks and grey text:
    // no reset before the scroll, no colours after it.
    const std::string blanks(80 - 12, ' ');
    model.scrollWindow(ScrollDirection::Up, 3, 22, makeAttribute(7, 0));
    model.moveCursor(22, 1);
    model.write("New line one");
    model.moveCursor(24, 10);
    EXPECT_EQ(p.update(model), "\x1b[3;22r\x1b[22;1H\nNew line one" + blanks + "\x1b[24;10H");

    model.scrollWindow(ScrollDirection::Down, 3, 22, makeAttribute(7, 0));
    model.moveCursor(3, 1);
    model.write("Back to one!");
    model.moveCursor(24, 10);
    EXPECT_EQ(p.update(model), "\x1b[3;1H\x1bMBack to one!" + blanks + "\x1b[24;10H");

    // Without colours the normal blanks are the terminal's own: the erase
    // leaves them, after a reset where attributes were in force.
    caps.colours = 0;
    Presenter q(caps);
    model.setColours(7, 0);
    model.clear();
    fillRows(model, 3, 22);
    model.moveCursor(25, 75); // drawn last: still in force at the scroll
    model.setColours(0, 7);
    model.write("Block");
    model.setColours(7, 0);
    model.moveCursor(24, 10);
    q.update(model);
    model.scrollWindow(ScrollDirection::Up, 3, 22, makeAttribute(7, 0));
    model.moveCursor(22, 1);
    model.write("Plain");
    model.moveCursor(24, 10);
    EXPECT_EQ(q.update(model), "\x1b[m\x1b[3;22r\x1b[22;1H\nPlain\x1b[24;10H");
}

// Without ind an up-scroll is a deleted and an inserted line, which a
// terminal does only inside its scroll region: a region left from a
// down-scroll (by ri) that does not hold the rows is given up first.
TEST(ScreenOutput, LinesAreDeletedAndInsertedWithTheWholeWindowAsRegion) {
    TerminalCapabilities caps = xtermLike();
    caps.scrollForward = "";
    caps.insertLine = "\x1b[L";
    caps.deleteLine = "\x1b[M";
    Presenter p(caps);
    TextScreen model;
    model.clear();
    fillRows(model, 1, 22);
    p.update(model);
    model.scrollWindow(ScrollDirection::Down, 5, 10, makeAttribute(7, 0));
    model.moveCursor(24, 10);
    EXPECT_EQ(p.update(model), "\x1b[5;10r\x1b[5;1H\x1bM\x1b[24;10H");
    model.scrollWindow(ScrollDirection::Up, 12, 20, makeAttribute(7, 0));
    model.moveCursor(24, 10);
    EXPECT_EQ(p.update(model), "\x1b[1;25r\x1b[12;1H\x1b[M\x1b[20;1H\x1b[L\x1b[24;10H");
}

TEST(ScreenOutput, TextGoingOnFromAFullRowTakesTheWrapUnlessTheWrapWouldScroll) {
    Presenter p(xtermLike());
    TextScreen model;
    model.clear();
    const std::string a(80, 'a'), b(80, 'b'), c(80, 'c'), d(80, 'd');
    model.write(a + b);
    model.moveCursor(24, 10);
    model.setCursorVisible(true);
    std::string out = p.update(model);
    EXPECT_NE(out.find(a + b), std::string::npos) << out;

    // The bottom of the scroll region: a wrap there would scroll it.
    model.scrollWindow(ScrollDirection::Up, 1, 2, makeAttribute(7, 0));
    model.moveCursor(2, 1);
    model.write(c + d);
    model.moveCursor(24, 10);
    EXPECT_EQ(p.update(model), "\x1b[1;2r\x1b[2;1H\n" + c + "\x1b[3;1H" + d + "\x1b[24;10H");

    // Without colour erase every row is written to its end, and each goes on from the one above.
    TerminalCapabilities caps = xtermLike();
    caps.backColourErase = false;
    Presenter q(caps);
    model.clear();
    fillRows(model, 1, 3);
    out = q.update(model);
    const std::string blanks(80 - 6, ' ');
    EXPECT_NE(out.find("Line 1" + blanks + "Line 2" + blanks + "Line 3" + blanks), std::string::npos) << out;
}

// Every form of cursor-down (a line feed, an index, a CSI) may scroll at the
// bottom of the scroll region; without a carriage return, "down to column 1"
// is a cursor address.
TEST(ScreenOutput, ACursorDownIsNeverSentFromTheBottomOfTheScrollRegion) {
    struct Case {
        const char* cursorDown;
        const char* carriageReturn;
        const char* downToColumnOne; // from row 20 to row 21, column 1
    };
    for (Case c : {Case{"\n", "\r", "\r\n"}, Case{"\x1b" "D", "\r", "\r\x1b" "D"},
                   Case{"\x1b[B", "\r", "\r\x1b[B"}, Case{"\x1b[B", "", "\x1b[21;1H"}}) {
        SCOPED_TRACE(c.cursorDown);
        TerminalCapabilities caps = xtermLike();
        caps.cursorDown = c.cursorDown;
        caps.carriageReturn = c.carriageReturn;
        caps.columnAddress = {};
        Presenter p(caps);
        TextScreen model;
        // A list scroll leaves the region at rows 3-19 and the cursor on row 19.
        shownThenScrolled(p, model, 3, 19, 19);
        model.moveCursor(20, 1);
        model.write("Row 20");
        model.moveCursor(21, 1);
        model.write("Row 21");
        model.moveCursor(24, 10);
        EXPECT_EQ(p.update(model), std::string("\x1b[3;19r\x1b[19;1H\nNew\x1b[20;1HRow 20") +
                                       c.downToColumnOne + "Row 21\x1b[24;10H");
    }
}

// Most terminals home the cursor when the scroll region is set, some leave
// it: after setting it the cursor is placed by its address, never by a move
// from where it stood (a carriage return, no move at all).
TEST(ScreenOutput, TheCursorIsPlacedByItsAddressOnceTheScrollRegionIsSet) {
    struct Case {
        const char* what;
        bool lineScroll; // without ind and ri: a deleted and an inserted line in the whole window
        ScrollDirection direction;
        int firstRow, lastRow;
        int cursorRow, cursorColumn; // where the update before left it, and where it goes back
        const char* bytes;
    } cases[] = {
        {"up, from the edge's first column", false, ScrollDirection::Up, 3, 22, 22, 1,
         "\x1b[3;22r\x1b[22;1H\n"},
        {"up, from the edge's row", false, ScrollDirection::Up, 3, 22, 22, 10,
         "\x1b[3;22r\x1b[22;1H\n\x1b[9C"},
        {"down, from the edge", false, ScrollDirection::Down, 3, 22, 3, 1,
         "\x1b[3;22r\x1b[3;1H\x1bM"},
        {"lines, the region given up", true, ScrollDirection::Up, 12, 20, 12, 1,
         "\x1b[1;25r\x1b[12;1H\x1b[M\x1b[20;1H\x1b[L\x1b[12;1H"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TerminalCapabilities caps = xtermLike();
        if (c.lineScroll) {
            caps.scrollForward = "";
            caps.insertLine = "\x1b[L";
            caps.deleteLine = "\x1b[M";
        }
        Presenter p(caps);
        TextScreen model;
        model.clear();
        fillRows(model, 1, 22);
        model.moveCursor(c.cursorRow, c.cursorColumn);
        p.update(model);
        if (c.lineScroll) {
            // A down-scroll leaves a region that is not the whole window.
            model.scrollWindow(ScrollDirection::Down, 5, 10, makeAttribute(7, 0));
            model.moveCursor(c.cursorRow, c.cursorColumn);
            ASSERT_EQ(p.update(model), "\x1b[5;10r\x1b[5;1H\x1bM\x1b[12;1H");
        }
        model.scrollWindow(c.direction, c.firstRow, c.lastRow, makeAttribute(7, 0));
        model.moveCursor(c.cursorRow, c.cursorColumn);
        EXPECT_EQ(p.update(model), c.bytes);
    }
}

TEST(ScreenOutput, WithoutClearTheScreenIsClearedRowByRow) {
    TerminalCapabilities caps = xtermLike();
    caps.clearScreen = "";
    caps.scrollUpAtBottom = "";
    Presenter p(caps, 3, 80);
    TextScreen model;
    std::string out;
    p.output.leave(model, ScreenOutput::Leaving::ClearScreen, out);
    EXPECT_EQ(out, "\x1b[1;3r\x1b[39;49m\x1b[m\x1b[1;1H\x1b[K\x1b[2;1H\x1b[K\x1b[3;1H\x1b[K\x1b[1;1H\x1b[?1l\x1b[?25h");
}

// The first clear scrolls what stood on the screen into the scrollback, a
// line at a time; later repaints (after a stop, say) do not.
TEST(ScreenOutput, OnlyTheFirstClearScrollsTheOldScreenIntoTheScrollback) {
    for (auto [scrollUp, away] : {std::pair{"\n", "\x1b[6;1H\n\n\n\n\n\n"},
                                       std::pair{"\x1b" "D", "\x1b[6;1H\x1b" "D\x1b" "D\x1b" "D\x1b" "D\x1b" "D\x1b" "D"},
                                       std::pair{"", ""}}) {
        SCOPED_TRACE(away);
        TerminalCapabilities caps = xtermLike();
        caps.scrollUpAtBottom = scrollUp;
        caps.scrollRegion = {};
        caps.colours = 0;
        Presenter p(caps, 6, 80);
        TextScreen model;
        model.clear();
        model.write("Hello");
        EXPECT_EQ(p.update(model), std::string("\x1b[m") + away + "\x1b[H\x1b[2JHello\x1b[?25l");
        p.output.forget();
        EXPECT_EQ(p.update(model), "\x1b[m\x1b[H\x1b[2JHello\x1b[?25l");
    }
}

TEST(ScreenOutput, ALargerWindowCostsNoMoreThanOneOfTheProgramsSize) {
    std::string sizes[2];
    int i = 0;
    for (auto [rows, columns] : {std::pair{25, 80}, std::pair{60, 200}}) {
        Presenter p(xtermLike(), rows, columns);
        TextScreen model;
        shownThenScrolled(p, model, 1, 24, 22);
        model.moveCursor(24, 10);
        sizes[i++] = p.update(model);
    }
    EXPECT_EQ(sizes[0], sizes[1]);
}

TEST(ScreenOutput, LeavingClearsInTheTerminalsOwnColoursOrKeepsTheScreen) {
    Presenter p(xtermLike());
    TextScreen model;
    model.setColours(15, 1);
    model.clear();
    model.write("One moment please");
    p.update(model);
    std::string out;
    p.output.leave(model, ScreenOutput::Leaving::ClearScreen, out);
    EXPECT_EQ(out, "\x1b[39;49m\x1b[m\x1b[H\x1b[2J\x1b[?1l\x1b[?25h");
    out.clear();
    p.output.leave(model, ScreenOutput::Leaving::KeepScreen, out);
    EXPECT_EQ(out, "\x1b[39;49m\x1b[m\x1b[18G\x1b[?1l\x1b[?25h"); // the cursor was on row 1
}

} // namespace
} // namespace qx
