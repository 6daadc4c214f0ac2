// The screen model: writing, scrolling and the record of what changed since
// the presenter last looked. text_screen.h says how the model behaves.
#include "platform/text_screen.h"

#include <algorithm>

namespace qx {

TextScreen::TextScreen() { cells_.fill(Cell{}); }

void TextScreen::setColours(int foreground, int background) {
    foreground_ = foreground & 31;
    background_ = background & 7;
}

void TextScreen::clear() {
    cleared_ = currentAttribute();
    cells_.fill(Cell{' ', cleared_});
    scrolls_.clear(); // a full repaint makes earlier scrolls irrelevant
    changedRows_ = AllRows;
    ++changes_;
    row_ = 1;
    column_ = 1;
}

void TextScreen::moveCursor(int row, int column) {
    row_ = std::clamp(row, 1, ScreenRows);
    column_ = std::clamp(column, 1, ScreenColumns);
}

void TextScreen::put(unsigned char character) {
    if (row_ == ScreenRows && column_ == ScreenColumns)
        return; // the last cell is never written: the PC would scroll the screen
    cells_[index(row_, column_)] = Cell{character, currentAttribute()};
    changedRows_ |= 1u << (row_ - 1);
    ++changes_;
    if (column_ < ScreenColumns) {
        ++column_;
    } else {
        column_ = 1;
        ++row_;
    }
}

void TextScreen::write(std::string_view text) {
    for (char c : text)
        put(static_cast<unsigned char>(c));
}

void TextScreen::writeRepeated(unsigned char character, int count) {
    for (int i = 0; i < count; ++i)
        put(character);
}

void TextScreen::newLine() {
    column_ = 1;
    if (row_ < ScreenRows)
        ++row_;
}

void TextScreen::scrollWindow(ScrollDirection direction, int firstRow, int lastRow,
                              Attribute fill) {
    firstRow = std::clamp(firstRow, 1, ScreenRows);
    lastRow = std::clamp(lastRow, 1, ScreenRows);
    if (firstRow >= lastRow)
        return;
    auto rowBegin = [this](int row) { return cells_.begin() + index(row, 1); };
    if (direction == ScrollDirection::Up) {
        std::copy(rowBegin(firstRow + 1), rowBegin(lastRow) + ScreenColumns, rowBegin(firstRow));
        std::fill(rowBegin(lastRow), rowBegin(lastRow) + ScreenColumns, Cell{' ', fill});
    } else {
        std::copy_backward(rowBegin(firstRow), rowBegin(lastRow), rowBegin(lastRow) + ScreenColumns);
        std::fill(rowBegin(firstRow), rowBegin(firstRow) + ScreenColumns, Cell{' ', fill});
    }
    // The rows written before move with the window; the freed one is new.
    const std::uint32_t window = (AllRows >> (ScreenRows - (lastRow - firstRow + 1))) << (firstRow - 1);
    const std::uint32_t inside = changedRows_ & window;
    const std::uint32_t moved = direction == ScrollDirection::Up ? inside >> 1 : inside << 1;
    const std::uint32_t freed = 1u << ((direction == ScrollDirection::Up ? lastRow : firstRow) - 1);
    changedRows_ = (changedRows_ & ~window) | (moved & window) | freed;
    // A long backlog of scrolls costs more to replay than to redraw, so past
    // 64 the scrolls are dropped and every row counts as changed.
    if (scrolls_.size() >= 64) {
        scrolls_.clear();
        changedRows_ = AllRows;
        ++changes_;
        return;
    }
    scrolls_.push_back({direction, firstRow, lastRow, fill});
    ++changes_;
}

std::string TextScreen::rowText(int row) const {
    std::string text(ScreenColumns, ' ');
    for (int column = 1; column <= ScreenColumns; ++column)
        text[column - 1] = static_cast<char>(cell(row, column).character);
    return text;
}

std::string TextScreen::dump() const {
    std::string text;
    for (int row = 1; row <= ScreenRows; ++row) {
        text += rowText(row);
        text += '\n';
    }
    return text;
}

} // namespace qx
