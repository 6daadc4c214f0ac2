// The presenter's bytes for a few terminals written out here, so that what
// a scroll, a colour or a blank run costs is pinned exactly. Whether the
// bytes show the model right is the end-to-end tests' question; these pin
// that they are no more than they must be.
#include "platform/terminal/screen_output.h"

#include <gtest/gtest.h>

#include <string>

namespace qx {
namespace {

// An xterm-like entry with background-colour erase and 256 colours.
TerminalCapabilities xtermLike() {
    TerminalCapabilities caps;
    caps.autoMargins = true;
    caps.ignoresNewlineAfterWrap = true;
    caps.backColourErase = true;
    caps.moveInStandout = true;
    caps.colours = 256;
    caps.cursorAddress = {"\x1b[%i%p1%d;%p2%dH"};
    caps.columnAddress = {"\x1b[%i%p1%dG"};
    caps.cursorRight = {"\x1b[%p1%dC"};
    caps.carriageReturn = "\r";
    caps.cursorDown = "\n";
    caps.cursorInvisible = "\x1b[?25l";
    caps.cursorNormal = "\x1b[?25h";
    caps.clearScreen = "\x1b[H\x1b[2J";
    caps.clearToLineEnd = "\x1b[K";
    caps.eraseCharacters = {"\x1b[%p1%dX"};
    caps.scrollRegion = {"\x1b[%i%p1%d;%p2%dr"};
    caps.scrollForward = "\n";
    caps.scrollUpAtBottom = "\n";
    caps.scrollReverse = "\x1bM";
    caps.attributesOff = "\x1b[m";
    caps.bold = "\x1b[1m";
    caps.blink = "\x1b[5m";
    caps.reverse = "\x1b[7m";
    caps.foreground = {"\x1b[38;5;%p1%dm"};
    caps.background = {"\x1b[48;5;%p1%dm"};
    caps.originalColours = "\x1b[39;49m";
    caps.keypadOn = "\x1b[?1h";
    caps.keypadOff = "\x1b[?1l";
    caps.bell = "\a";
    return caps;
}

GlyphTable asciiGlyphs() {
    GlyphTable glyphs{};
    for (int byte = 0; byte < 256; ++byte) {
        glyphs[static_cast<std::size_t>(byte)].bytes[0] = static_cast<char>(byte >= 32 && byte < 127 ? byte : '?');
        glyphs[static_cast<std::size_t>(byte)].length = 1;
    }
    return glyphs;
}

struct Presenter {
    explicit Presenter(TerminalCapabilities c, int rows = 25, int columns = 80)
        : caps(std::move(c)), glyphs(asciiGlyphs()), output(caps, glyphs) {
        output.setWindowSize(rows, columns);
    }
    std::string update(TextScreen& model) {
        std::string out;
        output.update(model, out);
        return out;
    }
    TerminalCapabilities caps;
    GlyphTable glyphs;
    ScreenOutput output;
};

// What the first clear is preceded by on a 25-row window: the screen found
// at the start scrolled into the terminal's scrollback.
const std::string ScrolledAway = "\x1b[25;1H" + std::string(25, '\n');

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

TEST(ScreenOutput, ATerminalWithoutColoursShowsTheRolesByAttributes) {
    TerminalCapabilities caps = xtermLike();
    caps.colours = 0;
    Presenter p(caps);
    struct Scheme {
        int normalForeground, normalBackground, blockForeground, blockBackground, highlight, message;
    };
    // Three of the display schemes: grey on black, black on grey, white on blue.
    for (Scheme s : {Scheme{7, 0, 0, 7, 15, 31}, Scheme{0, 7, 15, 3, 14, 20}, Scheme{15, 1, 0, 2, 14, 28}}) {
        SCOPED_TRACE(s.normalForeground * 10 + s.normalBackground);
        const Attribute normal = makeAttribute(s.normalForeground, s.normalBackground);
        auto flagsOf = [&](int foreground, int background) {
            return p.output.lookOf(makeAttribute(foreground, background), normal).flags;
        };
        EXPECT_EQ(flagsOf(s.normalForeground, s.normalBackground), 0);
        EXPECT_EQ(flagsOf(s.blockForeground, s.blockBackground), Look::Reverse);
        EXPECT_EQ(flagsOf(s.highlight, s.normalBackground), Look::Bold);
        EXPECT_EQ(flagsOf(s.message, s.normalBackground), Look::Bold | Look::Blink);
        // Blinking in the normal colours is an alert too: readable without the blink.
        EXPECT_EQ(flagsOf(s.normalForeground + 16, s.normalBackground), Look::Bold | Look::Blink);
    }
}

TEST(ScreenOutput, ThePcColoursComeFromTheNearestEntriesOfThe256ColourPalette) {
    // black, blue, green, cyan, red, magenta, brown, grey, then the bright ones
    const int expected[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
    for (int colour = 0; colour < 16; ++colour)
        EXPECT_EQ(nearestPaletteEntry(colour), expected[colour]) << colour;
}

TEST(ScreenOutput, ATerminalThatTakesAnyColourGetsThePcColoursExactly) {
    TerminalCapabilities caps = xtermLike();
    caps.colours = 0x1000000;
    // As a direct-colour entry has them: values below 8 are the terminal's own colours.
    caps.foreground = {"\x1b[%?%p1%{8}%<%t3%p1%d%e38:2::%p1%{65536}%/%d:%p1%{256}%/%{255}%&%d:%p1%{255}%&%d%;m"};
    caps.background = {"\x1b[%?%p1%{8}%<%t4%p1%d%e48:2::%p1%{65536}%/%d:%p1%{256}%/%{255}%&%d:%p1%{255}%&%d%;m"};
    Presenter p(caps);
    TextScreen model;
    model.clear();
    model.write("Grey");
    model.setColours(0, 7);
    model.write("Black");
    const std::string out = p.update(model);
    // Black in front and behind is the PC's black, never the terminal's colour 0.
    EXPECT_NE(out.find("\x1b[48:2::0:0:8m" + ScrolledAway + "\x1b[H\x1b[2J"), std::string::npos) << out;
    EXPECT_NE(out.find("\x1b[38:2::170:170:170mGrey"), std::string::npos) << out;
    EXPECT_NE(out.find("\x1b[38:2::0:0:8m\x1b[48:2::170:170:170mBlack"), std::string::npos) << out;
    EXPECT_EQ(out.find("\x1b[30m"), std::string::npos) << out;
    EXPECT_EQ(out.find("\x1b[40m"), std::string::npos) << out;
}

TEST(ScreenOutput, SixteenColourTerminalsShowTheBrightColoursBoldToo) {
    TerminalCapabilities caps = xtermLike();
    caps.colours = 16;
    Presenter p(caps);
    struct Case {
        int foreground, background;
        Look look;
    };
    // PC grey, white, light red and blue: ANSI order, bright ones + 8 and bold.
    for (Case c : {Case{7, 0, {7, 0, 0}}, Case{15, 0, {15, 0, Look::Bold}}, Case{12, 1, {9, 4, Look::Bold}},
                   Case{1, 7, {4, 7, 0}}}) {
        SCOPED_TRACE(c.foreground);
        EXPECT_EQ(p.output.lookOf(makeAttribute(c.foreground, c.background), makeAttribute(7, 0)), c.look);
    }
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

TEST(ScreenOutput, TheRepeatIsGivenTheByteThatIsShown) {
    TerminalCapabilities caps = xtermLike();
    caps.repeatCharacter = {"%p1%c\x1b[%p2%{1}%-%db"};
    Presenter p(caps);
    p.glyphs[0xCD].bytes[0] = '=';
    TextScreen model;
    model.clear();
    model.write(std::string(10, '\xCD'));
    const std::string out = p.update(model);
    EXPECT_NE(out.find("=\x1b[9b"), std::string::npos) << out;
    EXPECT_EQ(out.find('\xCD'), std::string::npos) << out;

    // A run that ends on column 79: the last one is written as itself, so
    // that no repeat leaves the cursor on the last column.
    model.moveCursor(2, 70);
    model.write("xxxxxxxxxx");
    EXPECT_EQ(p.update(model), "\x1b[2;70Hx\x1b[8bx");
}

// A repeat repeats one byte: a glyph of several (UTF-8's ═ ─ ░) goes out whole each time.
TEST(ScreenOutput, AGlyphOfSeveralBytesIsNeverRepeated) {
    TerminalCapabilities caps = xtermLike();
    caps.repeatCharacter = {"%p1%c\x1b[%p2%{1}%-%db"};
    Presenter p(caps);
    for (auto [byte, glyph] : {std::pair{0xCD, U'\u2550'}, std::pair{0xC4, U'\u2500'}, std::pair{0xB0, U'\u2591'}})
        p.glyphs[static_cast<std::size_t>(byte)] = utf8Glyph(glyph);
    TextScreen model;
    model.clear();
    model.write(std::string(5, '\xCD'));
    model.moveCursor(2, 1);
    model.write(std::string(80, '\xC4'));
    model.moveCursor(3, 10);
    model.write(std::string(12, '\xB0'));
    model.moveCursor(24, 1);
    p.update(model);
    model.moveCursor(4, 1);
    model.write(std::string(6, '\xCD'));
    std::string rule;
    for (int i = 0; i < 6; ++i)
        rule += "\u2550";
    EXPECT_EQ(p.update(model), "\r\n" + rule); // from row 3, column 22
    p.output.forget();
    const std::string all = p.update(model);
    EXPECT_EQ(all.find('b'), std::string::npos) << all;
}

// adm5's standout begins and ends with the same ESC G: sent while standout
// is off, the "end" would turn it on. Every update ends it where it began it,
// and nothing else sends it.
TEST(ScreenOutput, AStandoutThatTogglesIsSentInPairsAndOnlyForTheBlock) {
    TerminalCapabilities caps = xtermLike();
    caps.colours = 0;
    caps.moveInStandout = false;
    caps.bold = caps.blink = caps.reverse = "";
    caps.standout = caps.attributesOff = "\x1b" "G";
    caps.standoutToggles = true;
    auto toggles = [](const std::string& bytes) {
        int count = 0;
        for (std::size_t at = bytes.find("\x1bG"); at != std::string::npos; at = bytes.find("\x1bG", at + 2))
            ++count;
        return count;
    };
    Presenter p(caps);
    TextScreen model;
    model.clear();
    model.write("Plain");
    EXPECT_EQ(toggles(p.update(model)), 0);

    model.moveCursor(5, 10);
    model.setColours(0, 7);
    model.write("Selected");
    model.setColours(7, 0);
    model.moveCursor(6, 10);
    model.write("Not");
    EXPECT_EQ(p.update(model), "\x1b[5;10H\x1bGSelected\x1bG\x1b[6;10HNot");
    model.moveCursor(20, 1);
    model.write("x");
    EXPECT_EQ(toggles(p.update(model)), 0) << "standout was ended with the last update";

    p.output.forget(); // after a stop: all painted anew
    EXPECT_EQ(toggles(p.update(model)), 2);
    std::string out;
    p.output.leave(model, ScreenOutput::Leaving::ClearScreen, out);
    EXPECT_EQ(toggles(out), 0);
    EXPECT_EQ(toggles(p.output.endingBytes()), 0);
    EXPECT_EQ(toggles(p.output.stoppingBytes()), 0);
}

// Without colours, reverse video or standout the block cannot be seen as
// the PC shows it: ">" and "<" on its blanks at either end, or else on the
// blanks beside it. The model itself holds no marks.
TEST(ScreenOutput, ABlockThatNothingElseCanShowIsMarkedAtItsEnds) {
    TerminalCapabilities caps = xtermLike();
    caps.colours = 0;
    caps.reverse = caps.standout = caps.bold = caps.blink = "";
    Presenter p(caps);
    TextScreen model;
    model.clear();
    auto put = [&](int row, int column, const std::string& text, bool block) {
        model.moveCursor(row, column);
        model.setColours(block ? 0 : 7, block ? 7 : 0);
        model.write(text);
        model.setColours(7, 0);
    };
    put(5, 12, " CHAPTER 1 ", true);
    put(6, 12, " CHAPTER 2 ", false);
    put(8, 1, "Date MMDDYY", false); // an input field: its own blanks at both ends
    put(8, 12, "        ", true);
    put(9, 10, "ABC", true); // no blank of its own: the blanks beside it
    put(10, 1, "X", true);   // at the left edge, with text beside it: no room on the left
    put(10, 2, "Y", false);
    EXPECT_EQ(p.update(model),
              "\x1b[m\x1b[1;25r" + ScrolledAway + "\x1b[H\x1b[2J\x1b[5;12H>CHAPTER 1<\x1b[6;13HCHAPTER 2\r\n\n"
              "Date MMDDYY>\x1b[6C<\x1b[9;9H>ABC<\r\nXY\x1b[?25l");
    EXPECT_EQ(model.cell(5, 12).character, ' ');

    // The block moves down: the marks go with it; the rest of the row stays.
    put(5, 12, " CHAPTER 1 ", false);
    put(6, 12, " CHAPTER 2 ", true);
    EXPECT_EQ(p.update(model), "\x1b[5;12H \x1b[9C \x1b[6;12H>\x1b[9C<");
    // A key typed into the field: the "<" stays on the field's last blank.
    put(8, 13, "1", true);
    EXPECT_EQ(p.update(model), "\x1b[8;13H1");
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

TEST(Terminfo, PaddingIsRemoved) {
    EXPECT_EQ(withoutPadding("\x1b[H\x1b[J$<50>"), "\x1b[H\x1b[J");
    EXPECT_EQ(withoutPadding("\x1b[?5h$<100/>\x1b[?5l"), "\x1b[?5h\x1b[?5l");
    EXPECT_EQ(withoutPadding("\x1b[1m$<2*>x"), "\x1b[1mx");
    EXPECT_EQ(withoutPadding("costs $5"), "costs $5");
}

} // namespace
} // namespace qx
