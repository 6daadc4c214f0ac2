// ChapterText: the one chapter of the user manual held in memory, as the
// viewer shows it and the printer prints it.
#pragma once

#include <array>
#include <string>

namespace qx {

inline constexpr int ChapterLineWidth = 79;
inline constexpr int ChapterLineCapacity = 299;
inline const std::string BlankLine(ChapterLineWidth, ' ');

// The loaded chapter. It works as a cache of one chapter: loadedChapter says
// which catalogue row the lines belong to. Only the lines 1 to lineCount are
// ever read, each of them 79 characters; a slot gets its line when the
// loader stores one, so that no chapter costs 300 lines of memory before the
// first is loaded.
struct ChapterText {
    std::array<std::string, ChapterLineCapacity + 1> lines; // slots 1..lineCount used
    int lineCount = 0;
    int textColumn = 0;     // 1 or 5 once loaded
    int loadedChapter = -1; // catalogue row held in lines, -1 for none

    // As new: no chapter held (without a 10 KB temporary on the stack).
    void reset() {
        lineCount = 0;
        textColumn = 0;
        loadedChapter = -1;
    }
};

} // namespace qx
