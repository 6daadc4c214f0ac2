/*
 * Checks how the bytes of a chapter file become the stored lines of a ChapterText. The loader
 * tests go through LoadRun, which writes the bytes as TEST.HLP, loads them inside a harness and
 * leaves the result and the app state to inspect; the last test feeds a ChapterFiller directly.
 * storedLines strips the padding before a comparison, so a line of spaces shows up there as an
 * empty string.
 */
#include "manual/chapter_reading.h"
#include "manual_fixtures.h"
#include "screen_assertions.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace qx::testing {
namespace {

// The stored lines `count` times `line`, then the lines of `tail`.
std::vector<std::string> linesThen(int count, const std::string& line, std::initializer_list<std::string> tail) {
    std::vector<std::string> lines(static_cast<std::size_t>(count), line);
    lines.insert(lines.end(), tail);
    return lines;
}

TEST(ChapterReading, LineRules) {
    // A first head of 79 characters gives text column 1, one of 72 gives column 5.
    const std::string head(79, 'H');
    const std::string head72(72, 'H');
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> lines;
        int textColumn;
    };
    // Empty lines count towards the page length: a head, 21 texts and one empty line make 23, so
    // the head that follows is the 24th line. If the 24th line is itself empty, the next non-empty
    // line is the head. The string with a zero byte is given its length of 10 because the literal
    // would otherwise end at that byte. The literals are split after code 26 because a following b
    // or c would be read as another hex digit.
    const Case cases[] = {
        {"empty lines on top, then the page head", "\r\n\r\n" + crlfLines({head, "one", "two"}),
         {"one", "two"}, 1},
        {"24 non-empty lines: the first and the 24th are heads", repeat(24, "text"),
         std::vector<std::string>(22, "text"), 5},
        {"an empty 24th line is stored, the next non-empty line is the head",
         crlfLines({head}) + repeat(22, "text") + "\r\n" + crlfLines({head, "after"}),
         linesThen(22, "text", {"", "after"}),
         1},
        {"empty lines around a page head become one",
         crlfLines({head}) + repeat(21, "text") + "\r\n" + crlfLines({head, "", "after"}),
         linesThen(21, "text", {"", "after"}),
         1},
        {"three empty lines become one", crlfLines({head, "a", "", "", "", "b"}), {"a", "", "b"}, 1},
        {"first head of 72 characters indents", crlfLines({head72, "a"}), {"a"}, 5},
        {"first head of 73 characters does not", crlfLines({head72 + "H", "a"}), {"a"}, 1},
        {"later heads do not decide the column", crlfLines({head}) + repeat(22, "t") + crlfLines({"short head", "a"}),
         linesThen(22, "t", {"a"}),
         1},
        {"a line of spaces is text and ends an empty run", crlfLines({head, "a", "   ", "", "b"}),
         {"a", "", "", "b"}, 1},
        {"a line of spaces can be the page head", crlfLines({"   ", "a"}), {"a"}, 5},
        {"LF alone ends a line too", head + "\na\n\nb\n", {"a", "", "b"}, 1},
        {"a last line without a line end counts", head + "\r\na\r\nb", {"a", "b"}, 1},
        {"a CR inside a line is kept", head + "\r\na\rb\r\n", {"a\rb"}, 1},
        {"code 26 ends the file", head + "\r\na\r\n\x1a" + "b\r\n", {"a"}, 1},
        {"code 26 inside a line ends it there", head + "\r\nab\x1a" + "c\r\n", {"ab"}, 1},
        {"control bytes are stored as they are",
         head + "\r\n" + std::string("A\0\x1b[2J\tB\x7f\xff", 10) + "\r\n",
         {std::string("A\0\x1b[2J\tB\x7f\xff", 10)}, 1},
        {"lines are cut to 79 characters",
         crlfLines({head, std::string(79, 'a'), std::string(80, 'b') + "!", std::string(500, 'c'), "ten chars."}),
         {std::string(79, 'a'), std::string(79, 'b'), std::string(79, 'c'), "ten chars."}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadRun run(c.file);
        EXPECT_EQ(run.result, LoadResult::Loaded);
        EXPECT_EQ(storedLines(run.h.app.chapterText), c.lines);
        EXPECT_EQ(run.h.app.chapterText.textColumn, c.textColumn);
        EXPECT_FALSE(run.h.app.escPressed);
        // Whatever the file holds, loading leaves rows 22 to 24 blank and opens the file once.
        EXPECT_TRUE(rowsBlank(run.h.fake.screen, 22, 24));
        EXPECT_EQ(run.h.fake.files.opens("TEST.HLP"), 1);
    }
}

TEST(ChapterReading, StoredEmptyLinesAreExactlyBlankLine) {
    LoadRun run(crlfLines({"head", "a", "", "b"}));
    // Text starts at slot 1, so the empty line is in slot 2 and b, padded with 78 spaces to 79
    // characters, in slot 3.
    EXPECT_EQ(run.h.app.chapterText.lines[2], BlankLine);
    EXPECT_EQ(run.h.app.chapterText.lines[3], "b" + std::string(78, ' '));
}

TEST(ChapterReading, LinesBeyondTheLastSlotAreDropped) {
    LoadRun run(chapterOfLines(1000));
    const ChapterText& text = run.h.app.chapterText;
    EXPECT_EQ(run.result, LoadResult::Loaded);
    EXPECT_EQ(text.lineCount, ChapterLineCapacity);
    EXPECT_EQ(storedLines(text).back(), lineText(299));
    EXPECT_EQ(storedLines(text)[151], lineText(152));
}

TEST(ChapterReading, FillingInChunksGivesTheSameLinesAsAtOnce) {
    // Some cuts fall between a CR and its LF, and the lone CR at the end must not become part of
    // the last line.
    const std::string file = crlfLines({"head", "alpha", "", "", "beta\rgamma"}) + "\r" +
                             "\n" + repeat(23, "x") + "tail\r";
    ChapterText whole;
    ChapterFiller all(whole);
    all.feed(std::span(reinterpret_cast<const unsigned char*>(file.data()), file.size()));
    all.finish();
    // The cuts run from an empty first chunk at 0 to an empty second chunk at file.size().
    for (std::size_t cut = 0; cut <= file.size(); ++cut) {
        ChapterText split;
        ChapterFiller parts(split);
        auto bytes = std::span(reinterpret_cast<const unsigned char*>(file.data()), file.size());
        parts.feed(bytes.first(cut));
        parts.feed(bytes.subspan(cut));
        parts.finish();
        ASSERT_EQ(split.lineCount, whole.lineCount) << cut;
        for (int n = 1; n <= whole.lineCount; ++n)
            ASSERT_EQ(split.lines[static_cast<std::size_t>(n)], whole.lines[static_cast<std::size_t>(n)]);
    }
    EXPECT_EQ(storedLines(whole).back(), "tail");
}

} // namespace
} // namespace qx::testing
