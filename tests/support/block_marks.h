// Where a terminal that shows blocks by nothing else (no colours, reverse
// video or standout) must mark them: a ">" on a blank at or before a block's
// start, a "<" on a blank at or after its end. For the checks of what such a
// terminal shows, in the end-to-end tests and the presenter's fuzz target.
#pragma once

#include "platform/terminal/cp437.h"
#include "platform/text_screen.h"

#include <array>
#include <string>
#include <tuple>

namespace qx::testing {

// The marks a cell may show: both where the ends of blocks meet.
struct AllowedMarks {
    bool opening = false; // ">"
    bool closing = false; // "<"
    void allow(char32_t mark) { (mark == U'>' ? opening : closing) = true; }
    bool allows(char32_t shown) const { return (opening && shown == U'>') || (closing && shown == U'<'); }
};
using RowMarks = std::array<AllowedMarks, ScreenColumns + 2>; // by column, 1-80

// The marks of one row: blocks are runs of cells in another background than
// the normal colours'. Returns the marks each cell may show; for every end of
// a block that has a blank at or beside it but not its mark there, a note is
// added to `missing`. A mark may yield its one place to the other end's (a
// block of one blank, two blocks a blank apart). `shownAt(column)` is the
// character the terminal shows there.
template <typename ShownAt>
RowMarks checkBlockMarks(const TextScreen& model, int row, Attribute normal, ShownAt shownAt, std::string& missing) {
    RowMarks allowed{};
    auto inBlock = [&](int c) {
        return c >= 1 && c <= ScreenColumns && backgroundOf(model.cell(row, c).attribute) != backgroundOf(normal);
    };
    auto blank = [&](int c) {
        if (c < 1 || c > ScreenColumns)
            return false;
        const Cell& cell = model.cell(row, c);
        return cp437ToUnicode(cell.character) == U' ' || foregroundOf(cell.attribute) == backgroundOf(cell.attribute);
    };
    for (int start = 1; start <= ScreenColumns; ++start) {
        if (!inBlock(start) || inBlock(start - 1))
            continue;
        int end = start;
        while (inBlock(end + 1))
            ++end;
        for (const auto& [mark, other, first, second] :
             {std::tuple{U'>', U'<', start - 1, start}, std::tuple{U'<', U'>', end, end + 1}}) {
            int places = 0, shown = 0, yielded = 0;
            for (int c : {first, second})
                if (blank(c)) {
                    ++places;
                    allowed[static_cast<std::size_t>(c)].allow(mark);
                    shown += shownAt(c) == mark;
                    yielded += shownAt(c) == other;
                }
            if (places > 0 && shown != 1 && yielded != places)
                missing += " '" + std::string(1, static_cast<char>(mark)) + "' of the block at row " +
                           std::to_string(row) + " columns " + std::to_string(start) + "-" + std::to_string(end) + ";";
        }
        start = end;
    }
    return allowed;
}

} // namespace qx::testing
