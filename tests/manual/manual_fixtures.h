// Small chapter files for the manual's tests, built in the test, and the
// loading of one as the loader does it.
#pragma once

#include "fake_platform.h"
#include "manual/manual.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace qx::testing {

// The text of stored line n of a generated chapter.
inline std::string lineText(int n) {
    char text[32];
    std::snprintf(text, sizeof text, "Line %03d of the chapter", n);
    return text;
}

// A chapter file of `count` text lines in pages of 23 lines (a page head and
// 22 text lines), CR LF line ends. The page heads are `headLength` long.
inline std::string chapterOfLines(int count, int headLength = 79) {
    std::string file;
    for (int n = 1; n <= count; ++n) {
        if ((n - 1) % 22 == 0) {
            std::string head = "QUORVEX 3.00 TEST CHAPTER  Page " + std::to_string((n - 1) / 22 + 1);
            head.resize(static_cast<std::size_t>(headLength), '.');
            file += head + "\r\n";
        }
        file += lineText(n) + "\r\n";
    }
    return file;
}

// CR LF lines joined into a file.
inline std::string crlfLines(std::initializer_list<std::string_view> lines) {
    std::string file;
    for (std::string_view line : lines) {
        file += line;
        file += "\r\n";
    }
    return file;
}

// The selection screen opens on chapter 7; this is its file.
inline constexpr std::string_view FirstSelectedFile = "QXUSERM3.HLP";

// A harness that has started the program and opened the manual with M.
struct ManualHarness : ProgramHarness {
    explicit ManualHarness(char schemeDigit = '0') {
        fake.files.writeFile("QXSETUP3.CTL", makeSetupRecord(schemeDigit));
        fake.keyboard.press("M");
    }
};

// The stored lines 1..lineCount with their padding removed.
inline std::vector<std::string> storedLines(const ChapterText& text) {
    std::vector<std::string> lines;
    for (int n = 1; n <= text.lineCount; ++n) {
        std::string line = text.lines[static_cast<std::size_t>(n)];
        EXPECT_EQ(line.size(), 79u) << "slot " << n;
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(line);
    }
    return lines;
}

struct LoadRun {
    ProgramHarness h;
    LoadResult result = LoadResult::NotLoaded;

    // Loads the bytes as chapter file TEST.HLP.
    explicit LoadRun(std::string_view bytes) {
        h.fake.files.writeFile("TEST.HLP", bytes);
        load("TEST.HLP");
    }
    void load(std::string_view name) {
        h.app.chapterFileName = std::string(name);
        h.app.chapterFileName.resize(12, ' ');
        h.run([&] { result = loadChapter(h.app); });
    }
};

inline std::string repeat(int count, std::string_view line) {
    std::string lines;
    for (int i = 0; i < count; ++i)
        lines += std::string(line) + "\r\n";
    return lines;
}

} // namespace qx::testing
