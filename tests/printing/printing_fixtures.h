// Printouts as the tests expect them, built by hand, and harnesses that put
// a chapter in the buffer or chapter files in the directory.
#pragma once

#include "../manual/manual_fixtures.h"
#include "printing/printer.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace qx::testing {

inline constexpr std::string_view FF = "\f";
inline constexpr std::string_view PauseQuestion =
    "Do you wish to pause between pages (Y=Yes, N=No)?";
inline constexpr std::string_view EscLine = "Press the Esc key to cancel printing any time.";
inline constexpr std::string_view PagePrompt = "Get printer ready and press Enter to continue.";
inline constexpr std::string_view CancelQuestion = "Cancel printing (Y=Yes, N=No)?";

// Printed lines, each ended by CR LF.
inline std::string printed(std::initializer_list<std::string_view> lines) {
    std::string out;
    for (std::string_view line : lines) {
        out += line;
        out += "\r\n";
    }
    return out;
}
inline std::string emptyLines(int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += "\r\n";
    return out;
}
inline std::string spaces(int count) { return std::string(static_cast<std::size_t>(count), ' '); }

// A stored chapter line: the text padded to 79 characters.
inline std::string stored(std::string_view text) {
    std::string line(text);
    line.resize(79, ' ');
    return line;
}

// Puts lines into the buffer: an empty string stands for an empty line.
// Padded in place: a padded temporary moved in is read by GCC 14's
// link-time optimisation as a copy out of a short string's 16-byte buffer,
// which a 79-character line never uses (-Wstringop-overread).
inline void fillChapter(ChapterText& text, const std::vector<std::string>& lines, int textColumn) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text.lines[i + 1] = lines[i];
        text.lines[i + 1].resize(79, ' ');
    }
    text.lineCount = static_cast<int>(lines.size());
    text.textColumn = textColumn;
}

// Lines 1..count of a generated chapter, with the given lines empty.
inline std::vector<std::string> numberedLines(int count, std::initializer_list<int> empty = {}) {
    std::vector<std::string> lines;
    for (int n = 1; n <= count; ++n) {
        bool isEmpty = false;
        for (int e : empty)
            isEmpty |= e == n;
        lines.push_back(isEmpty ? std::string() : lineText(n));
    }
    return lines;
}

// A chapter file whose stored lines will be exactly `lines` (no two empty
// lines in a row): a page head before every 22 lines.
inline std::string chapterFile(const std::vector<std::string>& lines, int headLength = 79) {
    std::string file;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i % 22 == 0) {
            std::string head = "QUORVEX 3.00 PRINT TEST  Page " + std::to_string(i / 22 + 1);
            head.resize(static_cast<std::size_t>(headLength), '.');
            file += head + "\r\n";
        }
        file += lines[i] + "\r\n";
    }
    return file;
}

} // namespace qx::testing
