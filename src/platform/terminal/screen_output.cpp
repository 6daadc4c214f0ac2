// The frame and its modes: an update as a whole, whole screens and the
// notice, window scrolls replayed and the scroll region, the cursor shown or
// hidden, and the bytes that give the terminal back.
#include "platform/terminal/screen_output.h"

#include <algorithm>

namespace qx {

namespace {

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
                if (wanted(cell).character == ' ')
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

// ---- the scroll region and the cursor's visibility ----------------------------------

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

void ScreenOutput::showCursor(bool visible, std::string& out) {
    const int want = visible ? 1 : 0;
    if (cursorShown_ == want)
        return;
    out += visible ? caps_.cursorNormal : caps_.cursorInvisible;
    cursorShown_ = want;
}

} // namespace qx
