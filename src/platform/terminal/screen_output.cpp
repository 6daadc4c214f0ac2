// The presenter: what is sent for a screen, a scroll, a colour and the cursor.
//
// The copy of the terminal (`shown_`) holds for each cell of the 80 x 25
// area the character and the Look it was drawn with. Cells that an erase
// left behind hold a blank in the Look the erase gave them, which on a
// terminal without background-colour erase is the terminal's own default.
// Blanks are compared by what can be seen of them: their background.
#include "platform/terminal/screen_output.h"

#include <algorithm>

namespace qx {

namespace {

// Where a cell's character is shown at all: a character in its own
// background colour is a blank, as the PC shows it.
constexpr bool invisible(Attribute attribute) {
    return foregroundOf(attribute) == backgroundOf(attribute);
}

// The look of cells whose colours are not known: no cell is wanted in it.
constexpr Look UnknownLook{-2, -2, 0};

} // namespace

ScreenOutput::ScreenOutput(const TerminalCapabilities& capabilities, const GlyphTable& glyphs)
    : caps_(capabilities), glyphs_(glyphs) {}

void ScreenOutput::setWindowSize(int rows, int columns) {
    depth_ = colourDepthOf(caps_); // the capabilities are read by now
    marksBlocks_ = depth_ == ColourDepth::None && caps_.reverse.empty() && caps_.standout.empty();
    looksValid_ = false;
    windowRows_ = rows;
    windowColumns_ = columns;
    forget();
}

void ScreenOutput::forget() {
    shownValid_ = false;
    attributesKnown_ = false;
    regionTop_ = regionBottom_ = 0;
    cursor_ = {};
    cursorShown_ = -1;
}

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

bool ScreenOutput::matches(const Shown& shown, unsigned char character, const Look& look) const {
    if (isBlank(glyphs_[character]))
        return shown.character == ' ' && blankAppearance(shown.look) == blankAppearance(look);
    return shown.character == character && shown.look == look;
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

// ---- the block's marks --------------------------------------------------------------
//
// A terminal without colours, reverse video or standout cannot show the
// selector block (or the input block's field) as the PC does: there the block
// is marked by characters instead, a ">" on the blank that begins it (else on
// the blank before it) and a "<" on the blank that ends it (else on the blank
// after it). The model stays the PC's screen; only what is sent carries the
// marks, and since they depend on their row alone, a row drawn again or
// scrolled keeps them right.

unsigned char ScreenOutput::blockMarkAt(const TextScreen& model, int row, int column) const {
    auto inBlock = [&](int c) {
        return c >= 1 && c <= ScreenColumns && backgroundOf(model.cell(row, c).attribute) != backgroundOf(looksNormal_);
    };
    auto blank = [&](int c) {
        return c >= 1 && c <= ScreenColumns && isBlank(glyphs_[wanted(model.cell(row, c)).character]);
    };
    if (!blank(column))
        return 0;
    if (inBlock(column)) {
        if (!inBlock(column - 1))
            return '>';
        if (!inBlock(column + 1))
            return '<'; // the block's last blank, where it is not also its first
        return 0;
    }
    if (inBlock(column + 1) && !blank(column + 1))
        return '>';
    if (inBlock(column - 1) && !(blank(column - 1) && inBlock(column - 2)))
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
    if (sending.way == Way::Text && wraps && lookKept)
        out.erase(moveStart, moveEnd - moveStart);
    if (sending.way == Way::Text)
        for (int c = column; c <= end; ++c)
            out.append(glyph.bytes.data(), glyph.length);
    else
        out += sending.bytes;
    recordRun(row, column, end, sending.way, Shown{want.character, look});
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
            best = {Way::Repeat, std::move(repeat)};
        }
    }
    const bool erasable = isBlank(glyph) && canErase() && blankAppearance(erasedLook()) == blankAppearance(look);
    if (erasable && end == ScreenColumns && !caps_.clearToLineEnd.empty() && caps_.clearToLineEnd.size() <= cost) {
        cost = caps_.clearToLineEnd.size();
        best = {Way::EraseLine, caps_.clearToLineEnd};
    }
    if (erasable && end < ScreenColumns && count > 4 && caps_.eraseCharacters.present()) {
        std::string erase = expand(caps_.eraseCharacters, count);
        // The cursor stays: the move past the run is paid for too.
        const std::size_t move = caps_.cursorRight.present() ? expand(caps_.cursorRight, count).size()
                                                              : expand(caps_.cursorAddress, row - 1, end).size();
        if (erase.size() + (end == last ? 0 : move) < cost)
            best = {Way::EraseCharacters, std::move(erase)};
    }
    return best;
}

// The copy and the cursor after a run went out.
void ScreenOutput::recordRun(int row, int column, int end, Way way, const Shown& written) {
    const bool erased = way == Way::EraseCharacters || way == Way::EraseLine;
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

// ---- scrolling -------------------------------------------------------------------------

bool ScreenOutput::replayScroll(const ScrollEvent& event, std::string& out) {
    const bool up = event.direction == ScrollDirection::Up;
    const bool withRegion = caps_.scrollRegion.present() &&
                            !(up ? caps_.scrollForward : caps_.scrollReverse).empty();
    const bool withLines = !withRegion && !caps_.insertLine.empty() && !caps_.deleteLine.empty();
    if (!withRegion && !withLines)
        return false; // the rows are looked at anew instead

    // The freed row is erased: in the fill's colour where the terminal can.
    // One without colour erase leaves its own colours, which no colour of a
    // colour screen is taken to be: the row is written whole whatever the
    // erase left, so the colours in force stay and the row is not known.
    const bool freedUnknown = !caps_.backColourErase && depth_ != ColourDepth::None;
    if (!freedUnknown)
        prepareErase(looks_[event.fill], out);

    if (withRegion) {
        if (regionTop_ != event.firstRow || regionBottom_ != event.lastRow) {
            out += expand(caps_.scrollRegion, event.firstRow - 1, event.lastRow - 1);
            regionTop_ = event.firstRow;
            regionBottom_ = event.lastRow;
            cursor_.known = false; // most terminals home the cursor here
        }
        const int edge = up ? event.lastRow : event.firstRow;
        if (!cursor_.known || cursor_.row != edge || cursor_.pendingWrap)
            moveTo(edge, 1, out);
        out += up ? caps_.scrollForward : caps_.scrollReverse;
    } else {
        // Lines are inserted and deleted within the scroll region only: a
        // region that a scroll the other way set (by ri) is given up first.
        resetScrollRegion(out);
        moveTo(up ? event.firstRow : event.lastRow, 1, out);
        out += caps_.deleteLine;
        moveTo(up ? event.lastRow : event.firstRow, 1, out);
        out += caps_.insertLine;
        cursor_.known = false; // some terminals move it to the line's start, some do not
    }

    auto first = rowOf_.begin() + (event.firstRow - 1);
    auto last = rowOf_.begin() + event.lastRow; // one past
    if (up)
        std::rotate(first, first + 1, last);
    else
        std::rotate(first, last - 1, last);
    ShownRow& freed = shown_[rowOf_[static_cast<std::size_t>((up ? event.lastRow : event.firstRow) - 1)]];
    freed.fill(Shown{' ', freedUnknown ? UnknownLook : erasedLook()});
    return true;
}

// ---- whole screens ----------------------------------------------------------------------

// The entry's clear, or else each row erased to its end; the cursor home.
std::string ScreenOutput::clearing() const {
    if (!caps_.clearScreen.empty())
        return caps_.clearScreen;
    std::string out;
    for (int row = 0; row < windowRows_; ++row)
        out += expand(caps_.cursorAddress, row, 0) + caps_.clearToLineEnd;
    return out + expand(caps_.cursorAddress, 0, 0);
}

// The scroll region is the whole window by now. What stood on the screen before the
// program (the shell's last lines) is first scrolled up into the terminal's
// scrollback, as line feeds at the bottom line do, so that it is not lost.
void ScreenOutput::appendClear(std::string& out) {
    if (!scrolledAway_) {
        scrolledAway_ = true;
        // One line at a time: a terminal may erase a scroll by the whole
        // height (indn) instead of moving its lines into the scrollback.
        // One that cannot scroll from its bottom row keeps no scrollback.
        if (!caps_.scrollUpAtBottom.empty()) {
            out += expand(caps_.cursorAddress, windowRows_ - 1, 0);
            for (int i = 0; i < windowRows_; ++i)
                out += caps_.scrollUpAtBottom;
        }
    }
    out += clearing();
}

void ScreenOutput::repaint(const TextScreen& model, std::string& out) {
    resetAttributes(out);
    resetScrollRegion(out);
    // The clear paints the colour most blanks have, where the terminal erases in colour.
    if (caps_.backColourErase) {
        std::array<int, 256> blanks{};
        for (int row = 1; row <= ScreenRows; ++row)
            for (int column = 1; column <= ScreenColumns; ++column) {
                const Cell& cell = model.cell(row, column);
                if (cell.character == ' ' || invisible(cell.attribute))
                    ++blanks[cell.attribute];
            }
        const auto most = std::max_element(blanks.begin(), blanks.end()) - blanks.begin();
        prepareErase(looks_[static_cast<std::size_t>(most)], out);
    }
    appendClear(out);
    for (std::size_t row = 0; row < shown_.size(); ++row) {
        rowOf_[row] = static_cast<std::uint8_t>(row);
        shown_[row].fill(Shown{' ', erasedLook()});
    }
    shownValid_ = true;
    cursor_ = {true, 1, 1, false};
}

void ScreenOutput::update(TextScreen& model, std::string& out) {
    refreshLooks(model.clearedAttribute());
    std::uint32_t rows = model.changedRows();
    if (looksChanged_)
        rows = TextScreen::AllRows; // a new normal colour on a terminal without colours
    looksChanged_ = false;
    if (!shownValid_) {
        repaint(model, out);
        rows = TextScreen::AllRows;
    } else {
        for (const ScrollEvent& event : model.scrollEvents())
            if (!replayScroll(event, out))
                rows |= (TextScreen::AllRows >> (ScreenRows - (event.lastRow - event.firstRow + 1)))
                        << (event.firstRow - 1);
    }
    model.forgetChanges();
    for (int row = 1; row <= ScreenRows; ++row)
        if (rows & (1u << (row - 1)))
            drawRow(model, row, out);
    // A toggling standout is ended with the update, so that the bytes of a
    // stop or an end, prepared beforehand, never need to know it.
    if (standoutOn_)
        resetAttributes(out);
    if (model.cursorVisible()) {
        moveTo(model.cursorRow(), model.cursorColumn(), out);
        showCursor(true, out);
    } else {
        showCursor(false, out);
    }
}

void ScreenOutput::showNotice(const std::vector<std::string>& lines, std::string& out) {
    resetAttributes(out);
    resetScrollRegion(out);
    appendClear(out);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out += expand(caps_.cursorAddress, static_cast<int>(i), 0);
        out += lines[i];
    }
    cursor_ = {};
    showCursor(false, out);
    shownValid_ = false; // the model is painted whole once the window is large enough
}

// The one list of what gives the terminal back: the whole window as scroll
// region (`region`), the attributes off (`attributesOff`), and `place`,
// which leaves the screen and the cursor (a clear, or a move).
std::string ScreenOutput::givingBack(std::string_view region, std::string_view attributesOff,
                                     std::string_view place) const {
    std::string out(region);
    // The original colours first: where they are named colours (37;40), the
    // reset after them still leaves the terminal's own default in force.
    out += caps_.originalColours;
    out += attributesOff;
    out += place;
    out += caps_.keypadOff;
    out += caps_.cursorNormal;
    return out;
}

void ScreenOutput::leave(const TextScreen& model, Leaving leaving, std::string& out) {
    // As the bytes before `place` leave the terminal: the whole window as
    // region (sent where it is not, which may move the cursor), attributes off.
    std::string region;
    resetScrollRegion(region);
    std::string attributesOff;
    resetAttributes(attributesOff);
    std::string place;
    if (leaving == Leaving::ClearScreen) {
        appendClear(place);
        cursor_ = {true, 1, 1, false};
    } else {
        moveTo(model.cursorRow(), model.cursorColumn(), place);
    }
    out += givingBack(region, attributesOff, place);
    cursorShown_ = 1;
}

// What ends the attributes in the bytes of a stop or an end: nothing for a
// standout that toggles, which is never left on after an update.
std::string ScreenOutput::attributesOffBetweenUpdates() const {
    return caps_.standoutToggles ? std::string{} : caps_.attributesOff;
}

std::string ScreenOutput::endingBytes() const {
    return givingBack(wholeWindowRegion(), attributesOffBetweenUpdates(), clearing());
}

std::string ScreenOutput::stoppingBytes() const {
    return givingBack(wholeWindowRegion(), attributesOffBetweenUpdates(),
                      expand(caps_.cursorAddress, windowRows_ - 1, 0));
}

std::string ScreenOutput::continuingBytes() const { return caps_.keypadOn; }

} // namespace qx
