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
    EXPECT_EQ(tooSmallNotice(79, 24)[1], "more row.");
}

TEST(TooSmallNotice, FitsTheWindowWithWholeWordsAndSizesAndAlwaysNamesEsc) {
    for (NoticeCharacters characters : {NoticeCharacters::Unicode, NoticeCharacters::Ascii}) {
        for (int columns = 12; columns <= 80; ++columns) {
            for (int rows : {1, 2, 3, 5, 8, 24, 25}) {
                if (columns == 80 && rows == 25)
                    continue;
                SCOPED_TRACE(std::to_string(columns) + " x " + std::to_string(rows));
                const Lines lines = tooSmallNotice(columns, rows, characters);
                ASSERT_FALSE(lines.empty());
                EXPECT_LE(static_cast<int>(lines.size()), rows);
                std::string all;
                for (const std::string& line : lines) {
                    int width = 0; // in characters: "×" and "—" are one column each
                    for (char c : line)
                        width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
                    EXPECT_LE(width, columns) << line;
                    EXPECT_NE(line.front(), ' ');
                    EXPECT_NE(line.back(), ' ');
                    // A size stays whole: never "80" at a line's end and "× 25" on the next.
                    EXPECT_FALSE(line.starts_with("×") || line.ends_with("×")) << line;
                    if (characters == NoticeCharacters::Ascii) {
                        for (char c : line)
                            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << line;
                    }
                    all += line + ' ';
                }
                EXPECT_NE(all.find("Esc"), std::string::npos) << all;
            }
        }
    }
    EXPECT_EQ(tooSmallNotice(12, 1), (Lines{"Esc leaves."}));
    EXPECT_TRUE(tooSmallNotice(5, 1).empty());
}

} // namespace
} // namespace qx
