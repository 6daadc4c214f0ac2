/*
 * Checks a real terminal session against the program's own idea of its screen. The program is
 * first run in-process on a fake keyboard, screen and file store, and the screen it last waited on
 * becomes the model. The model is then compared with the session cell by cell: character codes
 * become glyphs, attributes become colours, and the rendition decides how strictly colours, bold,
 * blink and reverse must agree. A further check covers the area outside the PC screen. The results
 * are GoogleTest assertion results whose failure text describes differing cells and dumps the
 * screen.
 */
#include "model_compare.h"

#include "block_marks.h"
#include "platform/terminal/cp437.h"

#include <algorithm>
#include <array>
#include <sstream>

namespace qx::e2e {

namespace {

// Covers one to three bytes, so the code point must lie below 0x10000. For example U+00E9 gives C3
// A9, and U+2588 gives E2 96 88.
std::string utf8Of(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

} // namespace

// Files and keys are all laid down before the run, since runProgram returns only when the program
// has ended.
TextScreen modelAfter(const std::vector<KeyCode>& keys,
                      const std::vector<std::pair<std::string, std::string>>& files) {
    testing::ProgramHarness h;
    for (const auto& [name, bytes] : files)
        h.fake.files.writeFile(name, bytes);
    for (KeyCode key : keys)
        h.fake.keyboard.press(key);
    // The hook overwrites this copy at each wait, so the last one stays. Reading the fake screen
    // after the run instead would show what the program's ending left on it.
    TextScreen last;
    h.fake.keyboard.beforeWait = [&] { last = h.fake.screen; };
    h.runProgram();
    return last;
}

namespace {

// The attribute of most of the model's text.
Attribute commonestTextAttribute(const TextScreen& model) {
    // One counter for each attribute value from 0 to 255. Blanks are not counted, or the empty
    // parts of the screen would outvote the text.
    std::array<int, 256> counts{};
    for (int row = 1; row <= ScreenRows; ++row)
        for (int column = 1; column <= ScreenColumns; ++column)
            if (const Cell& cell = model.cell(row, column); cell.character != ' ')
                ++counts[cell.attribute];
    // On a tie the lowest attribute wins, as max_element returns the first maximum; a wholly blank
    // model gives 0.
    return static_cast<Attribute>(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

std::string describe(const TermCell& shown) {
    std::ostringstream text;
    text << "'" << shown.text << "' fg " << shown.foreground << " bg " << shown.background
         << (shown.bold ? " bold" : "") << (shown.reverse ? " reverse" : "")
         << (shown.blink ? " blinking" : "");
    return text.str();
}

} // namespace

::testing::AssertionResult terminalShows(const PtySession& session, const TextScreen& model,
                                         int firstRow, int lastRow, Glyphs glyphs,
                                         Rendition rendition) {
    std::ostringstream problems;
    int count = 0;
    // Taken from the whole model, even when only some rows are compared, so the reference does not
    // shift with the range.
    const Attribute normal = commonestTextAttribute(model);
    std::string missingMarks;
    for (int row = firstRow; row <= lastRow; ++row) {
        testing::RowMarks marks{};
        // Only a single-byte cell can count as a mark; a longer UTF-8 glyph or an empty cell gives
        // 0.
        auto shownAt = [&](int c) {
            const std::string text = session.cell(row, c).text;
            return text.size() == 1 ? static_cast<char32_t>(text[0]) : U'\0';
        };
        if (rendition == Rendition::MarkedBlocks)
            marks = testing::checkBlockMarks(model, row, normal, shownAt, missingMarks);
        for (int column = 1; column <= ScreenColumns; ++column) {
            const Cell& expected = model.cell(row, column);
            TermCell shown = session.cell(row, column);
            int foreground = foregroundOf(expected.attribute);
            int background = backgroundOf(expected.attribute);
            // Text in the colour of its background, such as 0 on 0, cannot be seen on a PC, so the
            // terminal must hold a space there and not the character.
            bool invisible = foreground == background;
            std::string glyph = invisible ? " "
                                : glyphs == Glyphs::Unicode
                                    ? utf8Of(cp437ToUnicode(expected.character))
                                    : std::string(1, cp437ToAscii(expected.character));
            // A space shows only its background, so foreground, bold and blink are not compared
            // for it.
            const bool blank = glyph == " ";
            const bool markShown = marks[static_cast<std::size_t>(column)].allows(shownAt(column));
            bool same = (shown.text == glyph || markShown) &&
                        (blank || rendition == Rendition::TextOnly || rendition == Rendition::MarkedBlocks ||
                         shown.blink == blinks(expected.attribute));
            switch (rendition) {
            case Rendition::PcColours:
                same = same && pcBackground(shown) == background &&
                       (blank || pcForeground(shown) == foreground);
                break;
            case Rendition::Nearest256:
                // Wants the exact palette entries. Reverse is refused because it would swap the
                // two colours on the screen although the numbers agree.
                same = same && shown.background == paletteEntryOf(background) &&
                       (blank || shown.foreground == paletteEntryOf(foreground)) && !shown.reverse;
                break;
            case Rendition::OwnPalette:
                // Limits the background to entries 0 to 7 and the foreground to 0 to 15, so the
                // terminal's default colour, -1, and the higher entries of a 256-colour palette
                // fail.
                same = same && shown.background >= 0 && shown.background < 8 &&
                       pcBackground(shown) == background &&
                       (blank || (shown.foreground >= 0 && shown.foreground < 16 &&
                                  pcForeground(shown) == foreground)) &&
                       !shown.reverse;
                break;
            case Rendition::TextOnly:
            case Rendition::MarkedBlocks:
                break;
            case Rendition::Monochrome: {
                // Without colours, a background other than the normal one must appear as reverse.
                // Outside such a block, text is bold exactly when its foreground differs from the
                // normal one; inside it bold is not checked.
                const bool block = background != backgroundOf(normal);
                same = same && shown.reverse == block &&
                       (blank || block || shown.bold == (foreground != foregroundOf(normal)));
                break;
            }
            }
            // The count rises for each differing cell, but only the first five are described: with
            // 12 differences the message says 12 and lists five.
            if (!same && count++ < 5)
                problems << "\n  row " << row << " column " << column << ": expected '" << glyph
                         << "' " << foreground << " on " << background
                         << (blinks(expected.attribute) ? " blinking" : "") << ", shown "
                         << describe(shown) << " (PC " << pcForeground(shown) << " on "
                         << pcBackground(shown) << ")";
        }
    }
    if (count == 0 && missingMarks.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << count << " cells differ:" << problems.str()
                                         << (missingMarks.empty() ? "" : "\n  not marked:" + missingMarks)
                                         << "\nscreen:\n" << session.dump();
}

::testing::AssertionResult blankBeyondTheScreen(const PtySession& session) {
    // Rows of the PC screen are checked from the column after its last, the rows below it from
    // column 1. On a terminal of 30 by 90 that is columns 81 to 90 of rows 1 to 25 and the whole
    // of rows 26 to 30. A terminal no larger than the screen passes with nothing to check.
    for (int row = 1; row <= session.rows(); ++row)
        for (int column = row <= ScreenRows ? ScreenColumns + 1 : 1; column <= session.columns();
             ++column)
            if (session.cell(row, column).text != " ")
                return ::testing::AssertionFailure()
                       << "row " << row << " column " << column << " shows '"
                       << session.cell(row, column).text << "'\nscreen:\n" << session.dump();
    return ::testing::AssertionSuccess();
}

} // namespace qx::e2e
