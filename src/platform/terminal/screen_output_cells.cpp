// A row's cells: what each cell of the model is to look like on the
// terminal (its look, the block's marks), and how the cells of a row that
// differ go out, run by run, each in the cheapest way the entry offers.
#include "platform/terminal/screen_output.h"

#include <algorithm>

namespace qx {

namespace {

// Where a cell's character is shown at all: a character in its own
// background colour is a blank, as the PC shows it.
constexpr bool invisible(Attribute attribute) {
    return foregroundOf(attribute) == backgroundOf(attribute);
}

} // namespace

void ScreenOutput::refreshLooks(Attribute normal) {
    // Only a terminal without colours shows a colour by its role.
    if (looksValid_ && (depth_ != ColourDepth::None || normal == looksNormal_))
        return;
    for (int attribute = 0; attribute < 256; ++attribute)
        looks_[static_cast<std::size_t>(attribute)] = lookOf(static_cast<Attribute>(attribute), normal);
    looksChanged_ = looksValid_; // the rows not written since may now look different
    looksNormal_ = normal;
    looksValid_ = true;
}

ScreenOutput::Shown ScreenOutput::wanted(const Cell& cell) const {
    const unsigned char character = invisible(cell.attribute) ? ' ' : cell.character;
    return Shown{character, looks_[cell.attribute]};
}

ScreenOutput::Shown ScreenOutput::wanted(const TextScreen& model, int row, int column) const {
    Shown want = wanted(model.cell(row, column));
    if (marksBlocks_)
        if (const unsigned char mark = blockMarkAt(model, row, column))
            want.character = mark;
    return want;
}

bool ScreenOutput::matches(const Shown& shown, unsigned char character, const Look& look) const {
    if (isBlank(glyphs_[character]))
        return shown.character == ' ' && blankAppearance(shown.look) == blankAppearance(look);
    return shown.character == character && shown.look == look;
}

// ---- the block's marks --------------------------------------------------------------
//
// A terminal without colours, reverse video or standout cannot show the
// selector block (or the input block's field) as the PC does: there the block
// is marked by characters instead. The model stays the PC's screen; only what
// is sent carries the marks, and since they depend on their row alone, a row
// drawn again or scrolled keeps them right.

// The mark a blank carries, 0 for none. A block opens with ">" on its first
// cell, or on the blank before it where that cell is not blank; it closes
// with "<" on its last cell where that is a blank other than the first, else
// on the blank after it.
unsigned char ScreenOutput::blockMarkAt(const TextScreen& model, int row, int column) const {
    const auto inBlock = [&](int c) {
        return c >= 1 && c <= ScreenColumns && backgroundOf(model.cell(row, c).attribute) != backgroundOf(looksNormal_);
    };
    const auto blank = [&](int c) {
        return c >= 1 && c <= ScreenColumns && isBlank(glyphs_[wanted(model.cell(row, c)).character]);
    };
    if (!blank(column))
        return 0;
    const bool inside = inBlock(column);
    const bool first = inside && !inBlock(column - 1);
    const bool last = inside && !inBlock(column + 1);
    const bool justBefore = !inside && inBlock(column + 1);
    const bool justAfter = !inside && inBlock(column - 1);
    if (first || (justBefore && !blank(column + 1)))
        return '>';
    // Past the block: its last cell took the "<" itself where it is a blank
    // other than the first.
    const bool lastTookItsOwn = blank(column - 1) && inBlock(column - 2);
    if (last || (justAfter && !lastTookItsOwn))
        return '<';
    return 0;
}

// ---- cells ---------------------------------------------------------------------------

// Writes the model's cells first..last of a row, the cursor already there or
// not, run by run: a run is one character in one look.
void ScreenOutput::putCells(int row, int first, int last, const TextScreen& model, std::string& out) {
    last = lastWritableColumn(row, last, out);
    for (int column = first; column <= last;) {
        const Shown want = wanted(model, row, column);
        int end = column;
        while (end < last && wanted(model, row, end + 1) == want)
            ++end;
        putRun(want, row, column, end, last, out);
        column = end + 1;
    }
}

// The last column of first..last that may be written. At the bottom of a
// scroll region, with the whole window as region, the wrap only moves the
// cursor down; the window's own last cell is left as it is where writing it
// would scroll.
int ScreenOutput::lastWritableColumn(int row, int last, std::string& out) {
    if (lastCellIsUnsafe(row, last) && row != windowRows_ && caps_.scrollRegion.present())
        resetScrollRegion(out);
    return lastCellIsUnsafe(row, last) ? last - 1 : last;
}

void ScreenOutput::putRun(const Shown& want, int row, int column, int end, int last, std::string& out) {
    const Glyph& glyph = glyphs_[want.character];
    const bool wraps = textWrapsTo(row, column);
    const std::size_t moveStart = out.size();
    moveTo(row, column, out);
    const std::size_t moveEnd = out.size();
    const Look look = lookForRun(want, glyph);
    setLook(look, out);
    const bool lookKept = out.size() == moveEnd;

    const Sending sending = cheapestSending(glyph, look, row, column, end, last);
    // Text that goes on from the end of the row above gets there by the wrap.
    if (sending.as == SentAs::Text && wraps && lookKept)
        out.erase(moveStart, moveEnd - moveStart);
    if (sending.as == SentAs::Text)
        for (int c = column; c <= end; ++c)
            out.append(glyph.bytes.data(), glyph.length);
    else
        out += sending.bytes;
    recordRun(row, column, end, sending.as, Shown{want.character, look});
}

// A blank shows only its background: the colour in front stays as it is.
Look ScreenOutput::lookForRun(const Shown& want, const Glyph& glyph) const {
    Look look = want.look;
    if (isBlank(glyph) && attributesKnown_ && !(look.flags & Look::Reverse)) {
        look = attributes_;
        look.flags &= static_cast<std::uint8_t>(~Look::Reverse);
        look.background = want.look.background;
    }
    return look;
}

// The cheapest way to show a run in the look now in force: its characters,
// the terminal's repeat, or (for blanks) an erase of the characters or of the
// rest of the line.
ScreenOutput::Sending ScreenOutput::cheapestSending(const Glyph& glyph, const Look& look, int row, int column,
                                                    int end, int last) const {
    const int count = end - column + 1;
    Sending best;
    std::size_t cost = static_cast<std::size_t>(count) * glyph.length;
    if (count > 4 && glyph.length == 1 && caps_.repeatCharacter.present()) {
        // The repeat is given the byte that is shown, not the model's. One
        // that leaves the cursor on the last column makes some terminals
        // (libvterm's, as in editors' terminal windows) wrap the next
        // character at once: there the last one goes out as itself.
        const bool onLastColumn = end == windowColumns_ - 1;
        std::string repeat = expand(caps_.repeatCharacter, static_cast<unsigned char>(glyph.bytes[0]),
                                    onLastColumn ? count - 1 : count);
        if (onLastColumn && !repeat.empty())
            repeat += glyph.bytes[0];
        if (!repeat.empty() && repeat.size() < cost) {
            cost = repeat.size();
            best = {SentAs::Repeat, std::move(repeat)};
        }
    }
    const bool erasable = isBlank(glyph) && canErase() && blankAppearance(erasedLook()) == blankAppearance(look);
    if (erasable && end == ScreenColumns && !caps_.clearToLineEnd.empty() && caps_.clearToLineEnd.size() <= cost) {
        cost = caps_.clearToLineEnd.size();
        best = {SentAs::EraseLine, caps_.clearToLineEnd};
    }
    if (erasable && end < ScreenColumns && count > 4 && caps_.eraseCharacters.present()) {
        std::string erase = expand(caps_.eraseCharacters, count);
        // The cursor stays: the move past the run is paid for too.
        const std::size_t move = caps_.cursorRight.present() ? expand(caps_.cursorRight, count).size()
                                                              : expand(caps_.cursorAddress, row - 1, end).size();
        if (erase.size() + (end == last ? 0 : move) < cost)
            best = {SentAs::EraseCharacters, std::move(erase)};
    }
    return best;
}

// The copy and the cursor after a run went out.
void ScreenOutput::recordRun(int row, int column, int end, SentAs sentAs, const Shown& written) {
    const bool erased = sentAs == SentAs::EraseCharacters || sentAs == SentAs::EraseLine;
    const Shown shown = erased ? Shown{' ', erasedLook()} : written;
    Shown* line = shownRow(row);
    for (int c = column; c <= end; ++c)
        line[c - 1] = shown;
    if (erased) {
        // The cursor did not move.
    } else if (end < windowColumns_) {
        cursor_.column = end + 1;
    } else if (caps_.autoMargins && caps_.ignoresNewlineAfterWrap) {
        cursor_.column = end;
        cursor_.pendingWrap = true;
    } else {
        cursor_.known = false;
    }
}

void ScreenOutput::drawRow(const TextScreen& model, int row, std::string& out) {
    const Shown* line = shownRow(row);
    int column = 1;
    while (column <= ScreenColumns) {
        auto differs = [&](int c) {
            const Shown want = wanted(model, row, c);
            return !matches(line[c - 1], want.character, want.look);
        };
        while (column <= ScreenColumns && !differs(column))
            ++column;
        if (column > ScreenColumns)
            return;
        int end = column;
        while (end < ScreenColumns && differs(end + 1))
            ++end;
        putCells(row, column, end, model, out);
        column = end + 1;
    }
}

} // namespace qx
