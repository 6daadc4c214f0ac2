// The user manual's data: the chapter catalogue and the one loaded chapter.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace qx {

inline constexpr int ChapterLineWidth = 79;
inline constexpr int ChapterLineCapacity = 299;
inline const std::string BlankLine(ChapterLineWidth, ' ');

// The loaded chapter; works as a one-chapter cache.
struct ChapterText {
    std::array<std::string, ChapterLineCapacity + 1> lines; // slots 1..lineCount used
    int lineCount = 0;
    int textColumn = 0;     // 1 or 5 once loaded
    int loadedChapter = -1; // catalogue row held in lines, -1 for none
    ChapterText() { lines.fill(BlankLine); }
};

} // namespace qx
