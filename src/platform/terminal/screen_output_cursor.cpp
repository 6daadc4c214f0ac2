// The cursor: where what was sent leaves it, where a wrap or a line feed
// would scroll instead, and the cheapest move to a cell.
#include "platform/terminal/screen_output.h"

namespace qx {

// Writing the last column of the window's bottom line (or of the scroll
// region's) on a terminal that wraps at once would scroll it.
bool ScreenOutput::lastCellIsUnsafe(int row, int column) const {
    return column == windowColumns_ && caps_.autoMargins && !caps_.ignoresNewlineAfterWrap &&
           (row == windowRows_ || row == regionBottom_);
}

// A line feed moves down unless it stands on the bottom line of the scroll
// region or of the window, where it scrolls.
bool ScreenOutput::lineFeedIsSafeFrom(int row) const {
    return regionBottom_ != 0 && row != regionBottom_ && row != windowRows_;
}

// A character written with the cursor left on the last column lands in the
// first column of the next row by itself, however the terminal takes a line
// feed after the wrap; at the bottom of the scroll region or of the window
// it would scroll instead. A move that resets attributes is needed as such.
bool ScreenOutput::textWrapsTo(int row, int column) const {
    return column == 1 && cursor_.known && cursor_.pendingWrap && cursor_.row + 1 == row &&
           lineFeedIsSafeFrom(cursor_.row) && (caps_.moveInStandout || attributes_.flags == 0);
}

// A few cells written again in the attributes in force cost less than a move
// to the right. Empty where that does not show the same cells.
std::string ScreenOutput::cellsWrittenAgain(int row, int column) const {
    if (cursor_.pendingWrap || column <= cursor_.column || column - cursor_.column > 8 ||
        column > ScreenColumns + 1)
        return {};
    std::string again;
    for (int c = cursor_.column; c < column; ++c) {
        const Shown& cell = shownRow(row)[c - 1];
        if (!attributesKnown_ || !matches(cell, cell.character, attributes_))
            return {};
        const Glyph& glyph = glyphs_[cell.character];
        again.append(glyph.bytes.data(), glyph.length);
    }
    return again;
}

// Down a row or two: a carriage return (for column 1) and cursor-downs.
// Whatever form a cursor-down takes (a line feed, an index), it may scroll at
// the bottom margin, so the way is empty where one would.
std::string ScreenOutput::rowsDown(int row, int column) const {
    if (caps_.cursorDown.empty() || (column == 1 && caps_.carriageReturn.empty()))
        return {};
    std::string down = column == 1 ? caps_.carriageReturn : std::string{};
    for (int r = cursor_.row; r < row; ++r) {
        if (!lineFeedIsSafeFrom(r))
            return {};
        down += caps_.cursorDown;
    }
    return down;
}

void ScreenOutput::moveTo(int row, int column, std::string& out) {
    if (cursor_.known && !cursor_.pendingWrap && cursor_.row == row && cursor_.column == column)
        return;
    if (!caps_.moveInStandout && attributesKnown_ && attributes_.flags != 0)
        resetAttributes(out);

    // The shortest way wins; among ways as short, the one that comes first
    // here: the cursor address, the column address, a carriage return, a
    // cursor-right, the cells written again, the rows down. Parameterised
    // ways are expanded only where they could win, for expanding is the
    // dearest part of a move (the cheap ways are weighed first).
    std::string best;
    int bestRank = -1;
    auto consider = [&](int rank, std::string candidate) {
        if (candidate.empty())
            return;
        if (bestRank < 0 || candidate.size() < best.size() ||
            (candidate.size() == best.size() && rank < bestRank)) {
            best = std::move(candidate);
            bestRank = rank;
        }
    };
    auto couldWin = [&](int rank, const ParameterString& capability) {
        const std::size_t fewest = fewestExpandedBytes(capability);
        return bestRank < 0 || fewest < best.size() || (fewest == best.size() && rank < bestRank);
    };
    enum Rank { Address, Column, Return, Right, Again, Down };
    const bool sameRow = cursor_.known && cursor_.row == row;
    if (sameRow) {
        if (column == 1)
            consider(Return, caps_.carriageReturn);
        // A few cells written again in the attributes in force cost less than a move.
        consider(Again, cellsWrittenAgain(row, column));
        if (!cursor_.pendingWrap && column > cursor_.column && caps_.cursorRight.present() &&
            couldWin(Right, caps_.cursorRight))
            consider(Right, expand(caps_.cursorRight, column - cursor_.column));
        if (caps_.columnAddress.present() && couldWin(Column, caps_.columnAddress))
            consider(Column, expand(caps_.columnAddress, column - 1));
    } else if (cursor_.known && row > cursor_.row && row - cursor_.row <= 2 &&
               (column == 1 || (column == cursor_.column && !cursor_.pendingWrap))) {
        consider(Down, rowsDown(row, column));
    }
    if (couldWin(Address, caps_.cursorAddress))
        consider(Address, expand(caps_.cursorAddress, row - 1, column - 1));
    out += best;
    cursor_ = {true, row, column, false};
}

} // namespace qx
