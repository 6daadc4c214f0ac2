/*
 * Checks the wording and wrapping of the message for a window smaller than 80 × 25. Exact texts
 * are compared at chosen sizes, in Unicode, ASCII and a single-byte character set. A sweep over
 * many sizes then checks rules that hold whatever the wording: line width, line count, unbroken
 * sizes and the mention of Esc.
 */
#include "platform/terminal/size_notice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qx {
namespace {

using Lines = std::vector<std::string>;

TEST(TooSmallNotice, NamesTheWindowTheSizeNeededAndWhatIsMissing) {
    EXPECT_EQ(tooSmallNotice(80, 24),
              (Lines{"This window is 80 × 24; the program needs 80 × 25 — one more row.",
                     "Please make the window larger, or press Esc to leave the program."}));
    EXPECT_EQ(tooSmallNotice(80, 24, NoticeCharacters::Ascii),
              (Lines{"This window is 80 x 24; the program needs 80 x 25 - one more row.",
                     "Please make the window larger, or press Esc to leave the program."}));
    struct Missing {
        int columns;
        int rows;
        const char* firstLine;
    };
    // At 79 columns the first line stops at 75, since " more" would end at column 80. One row
    // cannot hold both sentences, which start on separate lines, so even 200 columns get the short
    // form.
    const Missing cases[] = {
        {79, 25, "This window is 79 × 25; the program needs 80 × 25 — one more column."},
        {70, 25, "This window is 70 × 25; the program needs 80 × 25 — 10 more columns."},
        {120, 22, "This window is 120 × 22; the program needs 80 × 25 — 3 more rows."},
        {79, 24, "This window is 79 × 24; the program needs 80 × 25 — one more column and one"},
        {200, 1, "Window 200 × 1, needs 80 × 25. Esc leaves."},
    };
    for (const Missing& c : cases)
        EXPECT_EQ(tooSmallNotice(c.columns, c.rows).front(), c.firstLine)
            << c.columns << " x " << c.rows;
    // The loop compares first lines only; this is where the wrapped sentence ends.
    EXPECT_EQ(tooSmallNotice(79, 24)[1], "more row.");
}

// A line may take the window's whole width: the third line here is 30
// columns, "×" and "—" one column each.
TEST(TooSmallNotice, ALineFillsTheWindowToItsLastColumn) {
    EXPECT_EQ(tooSmallNotice(30, 24),
              (Lines{"This window is 30 × 24; the", "program needs 80 × 25 — 50", "more columns and one more row.",
                     "Please make the window larger,", "or press Esc to leave the", "program."}));
}

// ISO-8859-1 has the multiplication sign (0xD7) but no dash.
TEST(TooSmallNotice, ASingleByteCodesetGetsItsOwnTimesSign) {
    const NoticeCharacters latin1{"\xd7", "-", false};
    // The space after \xd7 ends the hex escape, which would otherwise take in following hex
    // digits.
    EXPECT_EQ(tooSmallNotice(80, 24, latin1),
              (Lines{"This window is 80 \xd7 24; the program needs 80 \xd7 25 - one more row.",
                     "Please make the window larger, or press Esc to leave the program."}));
    // Each byte is a column: one line of 30 as above.
    EXPECT_EQ(tooSmallNotice(30, 24, latin1)[2], "more columns and one more row.");
}

TEST(TooSmallNotice, FitsTheWindowWithWholeWordsAndSizesAndAlwaysNamesEsc) {
    const NoticeCharacters latin1{"\xd7", "-", false};
    for (const NoticeCharacters& characters : {NoticeCharacters::Unicode, NoticeCharacters::Ascii, latin1}) {
        for (int columns = 12; columns <= 80; ++columns) {
            for (int rows : {1, 2, 3, 5, 8, 24, 25}) {
                // The one pair in the sweep with nothing missing.
                if (columns == 80 && rows == 25)
                    continue;
                SCOPED_TRACE(std::to_string(columns) + " x " + std::to_string(rows));
                const Lines lines = tooSmallNotice(columns, rows, characters);
                ASSERT_FALSE(lines.empty());
                EXPECT_LE(static_cast<int>(lines.size()), rows);
                std::string all;
                for (const std::string& line : lines) {
                    int width = 0; // in characters: "×" and "—" are one column each
                    // UTF-8 continuation bytes (10xxxxxx) add no width: "×" is C3 97, so only C3
                    // counts. Without UTF-8 every byte is a column.
                    for (char c : line)
                        width += !characters.utf8 || (static_cast<unsigned char>(c) & 0xC0) != 0x80;
                    EXPECT_LE(width, columns) << line;
                    EXPECT_NE(line.front(), ' ');
                    EXPECT_NE(line.back(), ' ');
                    // A size stays whole: never "80" at a line's end and "× 25" on the next.
                    EXPECT_FALSE(line.starts_with(characters.times) || line.ends_with(characters.times)) << line;
                    if (characters == NoticeCharacters::Ascii) {
                        // Where char is signed, bytes from 0x80 up are negative and fail the first
                        // comparison; where unsigned, the second.
                        for (char c : line)
                            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << line;
                    }
                    // The added space keeps an "Esc" split across two lines from passing the
                    // search below.
                    all += line + ' ';
                }
                EXPECT_NE(all.find("Esc"), std::string::npos) << all;
            }
        }
    }
    // The short form is 11 columns wide, so it fits in 12.
    EXPECT_EQ(tooSmallNotice(12, 1), (Lines{"Esc leaves."}));
    // "leaves." alone needs 7 columns; the result is then empty, and front() must not be called on
    // it.
    EXPECT_TRUE(tooSmallNotice(5, 1).empty());
}

} // namespace
} // namespace qx
