// What is sent to the terminal: the presenter that mirrors the TextScreen
// model through the capabilities of the terminfo entry.
//
// It keeps its own copy of what the terminal shows (the 80 x 25 area it
// draws on, whatever the size of the window), and of the terminal's state:
// the attributes in force, the scroll region, where the cursor stands and
// whether it is shown. An update sends only what differs, in the fewest
// bytes it finds: window scrolls of the model are replayed as terminal
// scrolls, the scroll region stays set while the window scrolls, attributes
// stay in force between updates, runs of blanks are erased or repeated where
// the terminal can, and the cursor is placed by the cheapest of the moves the
// entry offers. Nothing here writes: the bytes are appended to a string that
// the caller writes at once.
#pragma once

#include "platform/terminal/cp437.h"
#include "platform/terminal/looks.h"
#include "platform/terminal/terminfo.h"
#include "platform/text_screen.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qx {


class ScreenOutput {
  public:
    ScreenOutput(const TerminalCapabilities& capabilities, const GlyphTable& glyphs);

    // Sets the window's size; called first once the capabilities are read.
    // What the terminal shows is then unknown, so the next update paints the
    // whole screen.
    void setWindowSize(int rows, int columns);
    // Forgets what the terminal shows and which state it is in, so that the
    // next update paints the whole screen. A resize, a continue after a stop
    // and a failed program start call it, as a new window size does.
    void forget();

    // Brings the terminal up to date with the model (whose changes it then
    // forgets) and appends the bytes to `out`.
    void update(TextScreen& model, std::string& out);

    // Shows `lines` from the top left on a cleared screen in the terminal's
    // own colours, the cursor hidden (the notice of a window that is too small).
    void showNotice(const std::vector<std::string>& lines, std::string& out);

    enum class Leaving { KeepScreen, ClearScreen };
    // Gives the terminal back: the whole screen as scroll region, attributes
    // off, cursor visible, keypad mode off; the screen cleared in the
    // terminal's own colours, or kept with the cursor where the model has it.
    void leave(const TextScreen& model, Leaving leaving, std::string& out);
    // A signal handler cannot ask the presenter for bytes, so these are
    // prepared beforehand for the three times a handler writes:
    // `endingBytes` gives the terminal back and clears the screen, as `leave`
    // does, whatever the state; `stoppingBytes` keeps the screen and puts the
    // cursor on the bottom line; `continuingBytes` take the terminal again
    // after a stop and at the start (keypad mode).
    std::string endingBytes() const;
    std::string stoppingBytes() const;
    std::string continuingBytes() const;

    void appendBell(std::string& out) const { out += caps_.bell; }

    // How a PC attribute is shown here, for a screen whose normal colours are `normal`.
    Look lookOf(Attribute attribute, Attribute normal) const { return qx::lookOf(attribute, normal, depth_, caps_); }

  private:
    struct Shown {
        unsigned char character = ' ';
        Look look;
        friend constexpr bool operator==(const Shown&, const Shown&) = default;
    };
    enum class SentAs { Text, Repeat, EraseCharacters, EraseLine };
    struct Sending { // the bytes of one run
        SentAs as = SentAs::Text;
        std::string bytes; // the repeat or the erase; a text's are its glyphs
    };
    struct Cursor {
        bool known = false;
        int row = 0;    // 1-based
        int column = 0; // 1-based; 81 after the last column of a wider window
        bool pendingWrap = false; // the last column was just written
    };

    // The frame and its modes (screen_output.cpp).
    void repaint(const TextScreen& model, std::string& out);
    // Builds the bytes that give the terminal its own state back, around a
    // clear or a move that leaves the screen.
    std::string givingBack(std::string_view region, std::string_view attributesOff, std::string_view place) const;
    std::string attributesOffBetweenUpdates() const;
    std::string clearing() const;       // clears the window and homes the cursor
    void appendClear(std::string& out); // the first time, keeps the old screen in the scrollback
    bool replayScroll(const ScrollEvent& event, std::string& out); // false: not replayed
    void resetScrollRegion(std::string& out); // the whole window as region
    std::string wholeWindowRegion() const;
    void showCursor(bool visible, std::string& out);

    // A row's cells (screen_output_cells.cpp).
    void refreshLooks(Attribute normal);
    Shown wanted(const Cell& cell) const; // how a cell of the model is to be shown
    Shown wanted(const TextScreen& model, int row, int column) const; // the same, the block's marks too
    unsigned char blockMarkAt(const TextScreen& model, int row, int column) const; // 0: none
    bool matches(const Shown& shown, unsigned char character, const Look& look) const;
    void drawRow(const TextScreen& model, int row, std::string& out);
    void putCells(int row, int first, int last, const TextScreen& model, std::string& out);
    int lastWritableColumn(int row, int last, std::string& out);
    void putRun(const Shown& want, int row, int column, int end, int last, std::string& out);
    Look lookForRun(const Shown& want, const Glyph& glyph) const;
    Sending cheapestSending(const Glyph& glyph, const Look& look, int row, int column, int end, int last) const;
    void recordRun(int row, int column, int end, SentAs sentAs, const Shown& written);

    // The cursor's moves and their prices (screen_output_cursor.cpp).
    void moveTo(int row, int column, std::string& out);
    std::string cellsWrittenAgain(int row, int column) const; // empty: not a way here
    std::string rowsDown(int row, int column) const;          // empty: not a way here
    bool lastCellIsUnsafe(int row, int column) const;
    bool lineFeedIsSafeFrom(int row) const;
    bool textWrapsTo(int row, int column) const; // text there needs no move

    // The attributes in force (screen_output_attributes.cpp).
    void setLook(const Look& look, std::string& out);
    void resetAttributes(std::string& out);
    Look erasedLook() const; // what an erase leaves with the attributes in force
    bool canErase() const;   // an erase now leaves what erasedLook says
    void prepareErase(const Look& fill, std::string& out); // attributes for an erase

    const TerminalCapabilities& caps_;
    const GlyphTable& glyphs_;
    ColourDepth depth_ = ColourDepth::None;
    bool marksBlocks_ = false; // blocks are marked by characters: nothing else shows them

    int windowRows_ = ScreenRows;
    int windowColumns_ = ScreenColumns;

    // The copy of what the terminal shows: each cell's character and the Look
    // it was drawn with. A cell that an erase left holds a blank in the Look
    // the erase gave it (without background-colour erase, the terminal's own
    // default); blanks are compared by what can be seen of them, their
    // background. The rows are reached through rowOf_ so that a scroll moves
    // row numbers, not cells.
    using ShownRow = std::array<Shown, ScreenColumns>;
    Shown* shownRow(int row) { return shown_[rowOf_[static_cast<std::size_t>(row - 1)]].data(); }
    const Shown* shownRow(int row) const { return shown_[rowOf_[static_cast<std::size_t>(row - 1)]].data(); }
    std::array<ShownRow, ScreenRows> shown_{};
    std::array<std::uint8_t, ScreenRows> rowOf_{};
    bool shownValid_ = false;

    std::array<Look, 256> looks_{}; // of each attribute, for the normal colours below
    Attribute looksNormal_ = 0;
    bool looksValid_ = false;
    bool looksChanged_ = false; // every row must be looked at again

    Look attributes_;        // in force on the terminal
    bool attributesKnown_ = false;
    // Where standout toggles: it is on. Only the program turns it on, and
    // never leaves it on after an update, so this stays known when the
    // rest is forgotten.
    bool standoutOn_ = false;
    int regionTop_ = 0;      // the scroll region, 1-based; 0: unknown
    int regionBottom_ = 0;
    Cursor cursor_;
    int cursorShown_ = -1;   // -1: unknown
    bool scrolledAway_ = false; // the screen found at the start is in the scrollback
};

} // namespace qx
