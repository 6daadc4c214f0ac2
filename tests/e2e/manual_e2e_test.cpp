// The user manual on a real terminal: a one-line step of the viewer goes out
// as a region scroll and one row, every movement leaves the terminal showing
// the model, and bytes of a chapter never act on the terminal.
#include "model_compare.h"
#include "pty_session.h"
#include "screen_texts.h"
#include "terminals.h"

#include "../manual/manual_fixtures.h"

#include <gtest/gtest.h>

namespace qx::e2e {
namespace {

using testing::chapterOfLines;
using testing::FirstSelectedFile;
using testing::lineText;


// Cursor keys as the terminal sends them in the mode the program asked for.
std::string arrow(const PtySession& s, char letter) {
    return std::string(s.keypadTransmitOn() ? "\x1bO" : "\x1b[") + letter;
}

// Starts the program with the chapter as chapter 7 and opens it in the viewer.
void openViewer(PtySession& s, const std::string& chapter, std::string_view firstRow) {
    s.writeFile(FirstSelectedFile, chapter);
    s.start();
    ASSERT_TRUE(s.waitForText("Chapter 7 explains"));
    s.send("m");
    ASSERT_TRUE(s.waitForText(ManualTitle));
    s.send("v");
    ASSERT_TRUE(s.waitForRow(3, firstRow)) << s.dump();
    s.settle(100ms);
}

// Sends a key and reads the program's answer: output, then a quiet spell.
std::string_view answerTo(PtySession& s, std::string_view key) {
    std::size_t mark = s.mark();
    s.send(key);
    EXPECT_TRUE(s.waitUntil([&] { return s.mark() > mark; }));
    s.settle(50ms);
    return s.outputSince(mark);
}

TEST(ManualE2e, OneLineDownIsARegionScrollAndOneRow) {
    PtySession s;
    const std::string chapter = chapterOfLines(299);
    openViewer(s, chapter, lineText(1));
    std::string_view out = answerTo(s, arrow(s, 'B'));
    EXPECT_TRUE(s.waitForRow(22, lineText(21)));
    EXPECT_LE(out.size(), 150u) << ::testing::PrintToString(std::string(out));
    EXPECT_NE(out.find("\x1b[3;22r"), std::string_view::npos) << ::testing::PrintToString(std::string(out));
    EXPECT_EQ(out.find("Line 020"), std::string_view::npos); // the rest of the window is not sent
    EXPECT_TRUE(terminalShows(s, modelAfter({plainKey('M'), plainKey('V'), extendedKey(keys::Down)},
                                            {{std::string(FirstSelectedFile), chapter}})));
    // And one line back up.
    out = answerTo(s, arrow(s, 'A'));
    EXPECT_LE(out.size(), 150u) << ::testing::PrintToString(std::string(out));
    EXPECT_TRUE(s.waitForRow(3, lineText(1)));
    EXPECT_TRUE(s.waitForRow(1, std::string("CHAPTER  7.   USER'S MANUAL: HOW TO DISPLAY AND PRINT") +
                                    std::string(22, ' ') + "  6%"));
}

// Fewer bytes must never mean a wrong screen: every movement, on every terminal.
class EveryMovementOn : public ::testing::TestWithParam<TerminalKind> {};

TEST_P(EveryMovementOn, LeavesTheTerminalShowingTheModel) {
    const TerminalKind& kind = GetParam();
    PtySession s(optionsFor(kind));
    prepareTerminal(s, kind);
    const std::string chapter = chapterOfLines(120);
    const std::vector<std::pair<std::string, std::string>> files{
        {std::string(FirstSelectedFile), chapter}};
    auto shows = [&](const std::vector<KeyCode>& keys) {
        ::testing::AssertionResult same = terminalShows(s, modelAfter(keys, files), 1, ScreenRows,
                                                        Glyphs::Unicode, kind.rendition);
        if (same && (s.rows() > ScreenRows || s.columns() > ScreenColumns))
            return blankBeyondTheScreen(s);
        return same;
    };
    openViewer(s, chapter, lineText(1));
    std::vector<KeyCode> keys{plainKey('M'), plainKey('V')};
    EXPECT_TRUE(shows(keys));
    struct Step {
        std::string bytes;
        KeyCode key;
    };
    const Step steps[] = {
        {"\x1b[6~", extendedKey(keys::PageDown)}, {arrow(s, 'B'), extendedKey(keys::Down)},
        {arrow(s, 'F'), extendedKey(keys::End)},  {arrow(s, 'A'), extendedKey(keys::Up)},
        {"\x1b[5~", extendedKey(keys::PageUp)},   {arrow(s, 'H'), extendedKey(keys::Home)},
        {arrow(s, 'A'), extendedKey(keys::Up)},   // the beginning alert
        {"2", plainKey('2')},
    };
    for (const Step& step : steps) {
        answerTo(s, step.bytes);
        keys.push_back(step.key);
        EXPECT_TRUE(shows(keys)) << "after " << keys.size() - 2 << " keys";
    }
    // Esc back to the list, then down past its bottom row (a scroll of the list).
    answerTo(s, "\x1b");
    keys.push_back(plainKey(keys::Esc));
    EXPECT_TRUE(shows(keys));
    for (int i = 0; i < 11; ++i) {
        answerTo(s, arrow(s, 'B'));
        keys.push_back(extendedKey(keys::Down));
    }
    EXPECT_TRUE(s.waitForRow(19, "            CHAPTER 18.   SECURITY SALES: TAX-RELATED INFORMATION"));
    EXPECT_TRUE(shows(keys));
}

INSTANTIATE_TEST_SUITE_P(Terminals, EveryMovementOn, ::testing::ValuesIn(EveryTerminal),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ManualE2e, ControlBytesOfAChapterAreShownAsGlyphs) {
    PtySession s;
    const std::string chapter = testing::crlfLines(
        {std::string(79, 'H'), "clear \x1b[2J bell \x07 back \x08 nul " + std::string(1, '\0') + " end",
         "title \x1b]0;owned\x07 shift \x0e done", "after"});
    openViewer(s, chapter, "clear \xe2\x86\x90[2J bell \xe2\x80\xa2 back \xe2\x97\x98 nul   end");
    EXPECT_TRUE(terminalShows(s, modelAfter({plainKey('M'), plainKey('V')},
                                            {{std::string(FirstSelectedFile), chapter}})))
        << s.dump();
    EXPECT_EQ(s.rowTrimmed(5), "after");
    EXPECT_TRUE(s.running());
}

} // namespace
} // namespace qx::e2e
