// The demo suite's chapter files: every catalogue row has one, and each
// reads as the loader expects and fits the screen and the printed page.
#include "manual_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace qx::testing {
namespace {

std::string demoFile(std::string_view name) {
    std::ifstream in(std::string(QX_DEMO_DIR) + "/" + std::string(name), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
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
