// How the presenter writes a row's cells, pinned byte by byte: the repeat
// and the glyphs it may repeat, a standout that toggles, and the block's
// marks where nothing else can show it.
#include "platform/terminal/screen_output.h"

#include "presenter.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace qx {
namespace {

TEST(ScreenOutputCells, TheRepeatIsGivenTheByteThatIsShown) {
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
TEST(ScreenOutputCells, AGlyphOfSeveralBytesIsNeverRepeated) {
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
TEST(ScreenOutputCells, AStandoutThatTogglesIsSentInPairsAndOnlyForTheBlock) {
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

// An update whose last run is the block: the standout is ended there all
// the same, whether a move follows (one allowed in standout), none does (the
// cursor hidden, or already where the block ends), so that a stop or an end
// never finds it on.
TEST(ScreenOutputCells, AToggledStandoutIsNeverLeftOnAfterAnUpdateThatEndsInTheBlock) {
    struct Case {
        const char* what;
        bool moveInStandout;
        bool cursorVisible;
        int cursorRow, cursorColumn;
        const char* bytes;
    } cases[] = {
        {"the cursor hidden", false, false, 24, 10, "\x1b[5;10H\x1bGSelected\x1bG"},
        {"a move in standout", true, true, 24, 10, "\x1b[5;10H\x1bGSelected\x1bG\x1b[24;10H"},
        {"no move at all", false, true, 5, 18, "\x1b[10G\x1bGSelected\x1bG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TerminalCapabilities caps = xtermLike();
        caps.colours = 0;
        caps.moveInStandout = c.moveInStandout;
        caps.bold = caps.blink = caps.reverse = "";
        caps.standout = caps.attributesOff = "\x1b" "G";
        caps.standoutToggles = true;
        Presenter p(caps);
        TextScreen model;
        model.clear();
        model.write("Plain");
        model.moveCursor(c.cursorRow, c.cursorColumn);
        model.setCursorVisible(c.cursorVisible);
        p.update(model);

        model.moveCursor(5, 10);
        model.setColours(0, 7);
        model.write("Selected");
        model.setColours(7, 0);
        model.moveCursor(c.cursorRow, c.cursorColumn);
        EXPECT_EQ(p.update(model), c.bytes);
        EXPECT_EQ(p.update(model), "") << "nothing left to end";
        EXPECT_EQ(p.output.stoppingBytes().find("\x1bG"), std::string::npos);
    }
}

// Without colours, reverse video or standout the block cannot be seen as
// the PC shows it: ">" and "<" on its blanks at either end, or else on the
// blanks beside it. The model itself holds no marks.
TEST(ScreenOutputCells, ABlockThatNothingElseCanShowIsMarkedAtItsEnds) {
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

} // namespace
} // namespace qx
