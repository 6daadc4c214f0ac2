// The presenter's picture of the terminal's state, and how it changes it:
// the attributes in force and what an erase leaves with them, where the
// cursor stands and the cheapest move to a cell, and the scroll region.
#include "platform/terminal/screen_output.h"

namespace qx {

Look ScreenOutput::erasedLook() const {
    if (!caps_.backColourErase || !attributesKnown_)
        return Look{};
    return Look{-1, attributes_.background, 0};
}

// What an erase leaves is certain only in the terminal's own colours, or
// where it erases in colour, in colours without reverse video (terminals
// differ on that; many that claim no colour erase have it all the same).
bool ScreenOutput::canErase() const {
    if (!attributesKnown_)
        return false;
    if (caps_.backColourErase)
        return !(attributes_.flags & Look::Reverse);
    return attributes_ == Look{};
}

void ScreenOutput::prepareErase(const Look& fill, std::string& out) {
    if (caps_.backColourErase && !(fill.flags & Look::Reverse)) {
        // Only the background counts: the rest stays as it is where it can.
        Look wanted = attributesKnown_ ? attributes_ : Look{};
        wanted.flags &= static_cast<std::uint8_t>(~Look::Reverse);
        wanted.background = fill.background;
        setLook(wanted, out);
    } else if (!canErase())
        resetAttributes(out);
}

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

// ---- attributes ------------------------------------------------------------------

void ScreenOutput::resetAttributes(std::string& out) {
    // A standout that toggles is sent only to turn itself off.
    if (!caps_.standoutToggles || standoutOn_)
        out += caps_.attributesOff;
    standoutOn_ = false;
    attributes_ = Look{};
    attributesKnown_ = true;
}

void ScreenOutput::setLook(const Look& look, std::string& out) {
    if (attributesKnown_ && attributes_ == look)
        return;
    const bool dropsSomething = !attributesKnown_ || (attributes_.flags & ~look.flags) != 0 ||
                                (look.foreground < 0 && attributes_.foreground >= 0) ||
                                (look.background < 0 && attributes_.background >= 0);
    if (dropsSomething)
        resetAttributes(out);
    const std::uint8_t added = look.flags & static_cast<std::uint8_t>(~attributes_.flags);
    if (added & Look::Bold)
        out += caps_.bold;
    if (added & Look::Blink)
        out += caps_.blink;
    if (added & Look::Reverse) {
        out += caps_.reverse.empty() ? caps_.standout : caps_.reverse;
        standoutOn_ = caps_.standoutToggles;
    }
    if (look.foreground >= 0 && look.foreground != attributes_.foreground)
        out += expand(caps_.foreground, look.foreground);
    if (look.background >= 0 && look.background != attributes_.background)
        out += expand(caps_.background, look.background);
    attributes_ = look;
}

// ---- the cursor --------------------------------------------------------------------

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

void ScreenOutput::showCursor(bool visible, std::string& out) {
    const int want = visible ? 1 : 0;
    if (cursorShown_ == want)
        return;
    out += visible ? caps_.cursorNormal : caps_.cursorInvisible;
    cursorShown_ = want;
}

// ---- the scroll region ---------------------------------------------------------------

std::string ScreenOutput::wholeWindowRegion() const {
    return caps_.scrollRegion.present() ? expand(caps_.scrollRegion, 0, windowRows_ - 1) : std::string{};
}

// Every full paint, the notice, the way out and a write at a region's
// bottom want the whole window as region. Most terminals home the cursor
// when the region is set.
void ScreenOutput::resetScrollRegion(std::string& out) {
    if (caps_.scrollRegion.present() && (regionTop_ != 1 || regionBottom_ != windowRows_)) {
        out += wholeWindowRegion();
        cursor_.known = false;
    }
    regionTop_ = 1;
    regionBottom_ = windowRows_;
}

} // namespace qx
