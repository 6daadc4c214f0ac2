#include "model_compare.h"

#include "platform/posix/cp437.h"

#include <sstream>

namespace qx::e2e {

namespace {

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

TextScreen modelAfter(const std::vector<KeyCode>& keys,
                      const std::vector<std::pair<std::string, std::string>>& files) {
    testing::ProgramHarness h;
    for (const auto& [name, bytes] : files)
        h.fake.files.writeFile(name, bytes);
    for (KeyCode key : keys)
        h.fake.keyboard.press(key);
    TextScreen last;
    h.fake.keyboard.beforeWait = [&] { last = h.fake.screen; };
    h.runProgram();
    return last;
}

::testing::AssertionResult terminalShows(const PtySession& session, const TextScreen& model,
                                         int firstRow, int lastRow, Glyphs glyphs) {
    std::ostringstream problems;
    int count = 0;
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = 1; column <= ScreenColumns; ++column) {
            const Cell& expected = model.cell(row, column);
            TermCell shown = session.cell(row, column);
            int foreground = foregroundOf(expected.attribute);
            int background = backgroundOf(expected.attribute);
            bool invisible = foreground == background;
            std::string glyph = invisible ? " "
                                : glyphs == Glyphs::Unicode
                                    ? utf8Of(cp437ToUnicode(expected.character))
                                    : std::string(1, cp437ToAscii(expected.character));
            bool same = shown.text == glyph && pcBackground(shown) == background &&
                        (glyph == " " || pcForeground(shown) == foreground) &&
                        (glyph == " " || shown.blink == blinks(expected.attribute));
            if (!same && count++ < 5)
                problems << "\n  row " << row << " column " << column << ": expected '" << glyph
                         << "' " << foreground << " on " << background
                         << (blinks(expected.attribute) ? " blinking" : "") << ", shown '"
                         << shown.text << "' " << pcForeground(shown) << " on "
                         << pcBackground(shown) << (shown.blink ? " blinking" : "");
        }
    }
    if (count == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << count << " cells differ:" << problems.str()
                                         << "\nscreen:\n" << session.dump();
}

} // namespace qx::e2e
