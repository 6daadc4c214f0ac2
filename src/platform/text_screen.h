// The virtual PC text screen: 25 rows of 80 cells, each a CP437 byte and a
// colour attribute, and a cursor. Every screen of the program draws into this
// model and nothing else; in tests it is the screen, on a terminal the
// presenter mirrors it.
//
// Writing follows the PC: text goes at the cursor, which then stands behind
// it; writing into column 80 moves the cursor at once to column 1 of the next
// row. The last cell of the screen (row 25, column 80) is never written, so
// the screen never scrolls by itself.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

inline constexpr int ScreenRows = 25;
inline constexpr int ScreenColumns = 80;

// Attribute byte as on the PC: bit 7 blink, bits 6-4 background, bits 3-0 foreground.
using Attribute = std::uint8_t;

// Foreground 0-15, or 16-31 for the colour (number - 16) blinking; background 0-7.
constexpr Attribute makeAttribute(int foreground, int background) {
    return static_cast<Attribute>(((foreground & 16) << 3) | ((background & 7) << 4) |
                                  (foreground & 15));
}
constexpr int foregroundOf(Attribute a) { return a & 15; }
constexpr int backgroundOf(Attribute a) { return (a >> 4) & 7; }
constexpr bool blinks(Attribute a) { return (a & 0x80) != 0; }

struct Cell {
    unsigned char character = ' ';
    Attribute attribute = makeAttribute(7, 0);
    friend constexpr bool operator==(const Cell&, const Cell&) = default;
};

enum class ScrollDirection { Up, Down };

// One window scroll, kept so that the presenter can replay it as a terminal scroll.
struct ScrollEvent {
    ScrollDirection direction;
    int firstRow; // 1-25
    int lastRow;  // 1-25
    Attribute fill;
};

class TextScreen {
  public:
    TextScreen();

    // Text mode: colour signal on or off. On a terminal it changes nothing visible.
    void setColourSignal(bool on) { colourSignal_ = on; }
    bool colourSignal() const { return colourSignal_; }

    void setColours(int foreground, int background);
    void setForeground(int foreground) { setColours(foreground, background_); }
    int foreground() const { return foreground_; }
    int background() const { return background_; }
    Attribute currentAttribute() const { return makeAttribute(foreground_, background_); }

    // Every cell a space in the current colours; cursor to row 1, column 1.
    void clear();
    // The colours of the last clear: the screen's normal colours, against
    // which a terminal without colours tells the other colours apart.
    Attribute clearedAttribute() const { return cleared_; }

    void moveCursor(int row, int column);
    int cursorRow() const { return row_; }
    int cursorColumn() const { return column_; }
    void setCursorVisible(bool visible) { cursorVisible_ = visible; }
    bool cursorVisible() const { return cursorVisible_; }

    // Writes CP437 bytes at the cursor in the current colours, with the wrap at column 80.
    void write(std::string_view text);
    void writeRepeated(unsigned char character, int count);
    // Line break: the cursor goes to column 1 of the next row (it stays on row 25).
    void newLine();

    // Moves rows firstRow..lastRow (all 80 columns) by one row; the freed row
    // gets spaces in the fill attribute. The cursor does not move.
    void scrollWindow(ScrollDirection direction, int firstRow, int lastRow, Attribute fill);

    const Cell& cell(int row, int column) const { return cells_[index(row, column)]; }
    // The text of one row (80 CP437 bytes), for tests and dumps.
    std::string rowText(int row) const;
    std::string dump() const;

    // What changed since the presenter last looked: the window scrolls (oldest first), and
    // the rows written (bit r-1 for row r) as they stand after the scrolls,
    // so that rows that only moved with a replayed scroll need no looking at.
    const std::vector<ScrollEvent>& scrollEvents() const { return scrolls_; }
    std::uint32_t changedRows() const { return changedRows_; }
    void forgetChanges() {
        scrolls_.clear();
        changedRows_ = 0;
    }
    static constexpr std::uint32_t AllRows = (1u << ScreenRows) - 1;
    // Counts every change of a cell, so the presenter can tell that nothing changed.
    std::uint64_t changeCount() const { return changes_; }

  private:
    static constexpr int index(int row, int column) {
        return (row - 1) * ScreenColumns + (column - 1);
    }
    void put(unsigned char character);

    std::array<Cell, ScreenRows * ScreenColumns> cells_{};
    int row_ = 1;
    int column_ = 1;
    bool cursorVisible_ = false;
    bool colourSignal_ = false;
    int foreground_ = 7;
    int background_ = 0;
    Attribute cleared_ = makeAttribute(7, 0);
    std::vector<ScrollEvent> scrolls_;
    std::uint64_t changes_ = 0;
    std::uint32_t changedRows_ = AllRows;
};

} // namespace qx
