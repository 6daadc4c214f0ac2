// The demo suite's chapter files: every catalogue row has one, and each
// reads as the loader expects and fits the screen and the printed page; the
// frames among them are whole.
#include "manual_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qx::testing {
namespace {

std::string demoFile(std::string_view name) {
    std::ifstream in(std::string(QX_DEMO_DIR) + "/" + std::string(name), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The chapter's lines as the loader stores them (the file must load).
std::vector<std::string> loadedLines(int row) {
    ProgramHarness h;
    h.fake.files.writeFile(fileName(row), demoFile(fileName(row)));
    h.app.chapterFileName = std::string(fileName(row));
    LoadResult result = LoadResult::NotLoaded;
    h.run([&] { result = loadChapter(h.app); });
    EXPECT_EQ(result, LoadResult::Loaded);
    return storedLines(h.app.chapterText);
}

// The PC's box pieces of one kind of frame: its corners and edges, its rules
// (outer and inner), and where a column divider meets the top and the bottom.
struct FramePieces {
    const char* name;
    unsigned char topLeft, topRight, bottomLeft, bottomRight;
    unsigned char vertical, leftTee, rightTee, horizontal, innerHorizontal;
    unsigned char dividerTop, dividerBottom;
};
constexpr FramePieces SingleLines{"single", 0xDA, 0xBF, 0xC0, 0xD9, 0xB3, 0xC3, 0xB4, 0xC4, 0xC4, 0xC2, 0xC1};
constexpr FramePieces DoubleLines{"double", 0xC9, 0xBB, 0xC8, 0xBC, 0xBA, 0xC7, 0xB6, 0xCD, 0xC4, 0xD1, 0xCF};
constexpr unsigned char Divider = 0xB3, Crossing = 0xC5;

// The byte at a column of a stored line; a blank past its end.
unsigned char at(const std::string& line, std::size_t column) {
    return column < line.size() ? static_cast<unsigned char>(line[column]) : ' ';
}

// Checks the frame whose top left corner is at the line and column: its top
// runs to the right corner, every line below has an edge (or a tee) at both
// columns and a divider (or a crossing) under each divider of the top, down
// to the bottom corners. Returns false when the frame is broken.
bool frameIsWhole(const std::vector<std::string>& lines, std::size_t top, std::size_t left,
                  const FramePieces& pieces) {
    const std::string& first = lines[top];
    const std::size_t right = first.find(static_cast<char>(pieces.topRight), left + 1);
    if (right == std::string::npos) {
        ADD_FAILURE() << "line " << top + 1 << ": no top right corner";
        return false;
    }
    std::vector<std::size_t> dividers;
    for (std::size_t c = left + 1; c < right; ++c) {
        if (at(first, c) == pieces.dividerTop)
            dividers.push_back(c);
        else if (at(first, c) != pieces.horizontal) {
            ADD_FAILURE() << "line " << top + 1 << ", column " << c + 1 << ": the top is open";
            return false;
        }
    }
    for (std::size_t n = top + 1; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        SCOPED_TRACE("line " + std::to_string(n + 1) + ": " + line);
        if (at(line, left) == pieces.bottomLeft) {
            bool whole = at(line, right) == pieces.bottomRight;
            EXPECT_EQ(at(line, right), pieces.bottomRight) << "the bottom right corner";
            for (std::size_t c = left + 1; c < right; ++c) {
                const bool divides = std::find(dividers.begin(), dividers.end(), c) != dividers.end();
                const unsigned char piece = divides ? pieces.dividerBottom : pieces.horizontal;
                whole = whole && at(line, c) == piece;
                EXPECT_EQ(at(line, c), piece) << "column " << c + 1;
            }
            return whole;
        }
        const bool rule = at(line, left) == pieces.leftTee;
        bool whole = rule || at(line, left) == pieces.vertical;
        EXPECT_TRUE(whole) << "the left edge";
        const unsigned char edge = rule ? pieces.rightTee : pieces.vertical;
        whole = whole && at(line, right) == edge;
        EXPECT_EQ(at(line, right), edge) << "the right edge";
        // Between the edges: a divider exactly under each one of the top; a
        // rule is drawn whole.
        for (std::size_t c = left + 1; c < right; ++c) {
            const bool divides = std::find(dividers.begin(), dividers.end(), c) != dividers.end();
            const unsigned char byte = at(line, c);
            const bool fits = divides ? byte == (rule ? Crossing : Divider)
                                      : (rule ? byte == pieces.innerHorizontal : byte != Divider);
            whole = whole && fits;
            EXPECT_TRUE(fits) << "column " << c + 1;
        }
        if (!whole)
            return false;
    }
    ADD_FAILURE() << "the frame from line " << top + 1 << " has no bottom";
    return false;
}

// The demo shows the PC's characters: frames of both kinds, each of them
// whole as the viewer and the printout show it, and accented letters.
TEST(DemoChapters, TheFramesAreWholeAndTheAccentsThere) {
    int frames[2] = {0, 0};
    int chaptersWithAccents = 0;
    for (int row = 1; row <= ChapterCount; ++row) {
        SCOPED_TRACE(std::string(fileName(row)));
        const std::vector<std::string> lines = loadedLines(row);
        bool accents = false;
        for (std::size_t n = 0; n < lines.size(); ++n)
            for (std::size_t c = 0; c < lines[n].size(); ++c) {
                const unsigned char byte = at(lines[n], c);
                accents = accents || (byte >= 0x80 && byte <= 0xA5);
                for (int kind = 0; kind < 2; ++kind) {
                    const FramePieces& pieces = kind == 0 ? SingleLines : DoubleLines;
                    if (byte == pieces.topLeft) {
                        SCOPED_TRACE(pieces.name);
                        if (frameIsWhole(lines, n, c, pieces))
                            ++frames[kind];
                    }
                }
            }
        chaptersWithAccents += accents ? 1 : 0;
    }
    EXPECT_GE(frames[0], 1) << "no frame of single lines";
    EXPECT_GE(frames[1], 1) << "no frame of double lines";
    EXPECT_GE(chaptersWithAccents, 1);
}

TEST(DemoChapters, EveryChapterLoadsAndFits) {
    int indented = 0, shortest = 1000, longest = 0;
    for (int row = 1; row <= ChapterCount; ++row) {
        SCOPED_TRACE(std::string(fileName(row)));
        std::string bytes = demoFile(fileName(row));
        ASSERT_FALSE(bytes.empty());
        // CR LF line ends only, no line longer than 79.
        std::size_t start = 0;
        while (start < bytes.size()) {
            std::size_t end = bytes.find("\r\n", start);
            ASSERT_NE(end, std::string::npos) << "line without CR LF at byte " << start;
            std::string_view line(bytes.data() + start, end - start);
            EXPECT_EQ(line.find_first_of("\r\n"), std::string_view::npos);
            EXPECT_LE(line.size(), 79u) << line;
            start = end + 2;
        }
        ProgramHarness h;
        h.fake.files.writeFile(fileName(row), bytes);
        h.app.chapterFileName = std::string(fileName(row));
        LoadResult result = LoadResult::NotLoaded;
        h.run([&] { result = loadChapter(h.app); });
        ASSERT_EQ(result, LoadResult::Loaded);
        const ChapterText& text = h.app.chapterText;
        shortest = std::min(shortest, text.lineCount);
        longest = std::max(longest, text.lineCount);
        if (text.textColumn == 5) {
            ++indented;
            // An indented line prints only 72 characters.
            for (int n = 1; n <= text.lineCount; ++n) {
                std::string_view line = text.lines[static_cast<std::size_t>(n)];
                EXPECT_EQ(line.substr(72).find_first_not_of(' '), std::string_view::npos) << line;
            }
        }
        // No page head slipped into the text.
        for (int n = 1; n <= text.lineCount; ++n)
            EXPECT_NE(text.lines[static_cast<std::size_t>(n)].rfind("QUORVEX 3.00 USER MANUAL", 0), 0u)
                << "line " << n;
    }
    EXPECT_GT(indented, 0);
    EXPECT_LT(indented, ChapterCount);
    EXPECT_LT(shortest, 20);
    EXPECT_GT(longest, 250);
}

} // namespace
} // namespace qx::testing
