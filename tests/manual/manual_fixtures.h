// Small chapter files for the manual's tests, built in the test.
#pragma once

#include "fake_platform.h"
#include "manual/manual.h"

#include <cstdio>
#include <string>
#include <string_view>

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

} // namespace qx::testing
