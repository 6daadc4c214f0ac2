// What the session's terminal shows: libvterm's screen, its callbacks and
// answers, the colours of its cells in the PC's order, and its rows as text.
#include "pty_session.h"

#include <vterm.h>

#include <array>
#include <cstdint>
#include <string>
#include <unistd.h>
#include <utility>

namespace qx::e2e {

namespace {

// ANSI palette order (red = 1) back to PC order (blue = 1).
constexpr int PcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Returns -1 for the terminal's default colour, the palette index for an indexed one and -2 for
// RGB. The default is tested first because libvterm keeps it as a flag beside the indexed or RGB
// form, so a default colour would also pass as one of those.
int colourIndex(const VTermColor& colour, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour))
        return -1;
    if (VTERM_COLOR_IS_INDEXED(&colour))
        return colour.indexed.idx;
    return -2;
}

// Encodes one code point in one to four bytes, six bits to each continuation byte. U+2588, for
// instance, takes the three-byte branch and becomes E2 96 88.
void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// value is a union whose boolean member is meaningful only for boolean properties, so the property
// is checked before it is read. The result 1 tells libvterm that the property was accepted.
int setTermProp(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE || prop == VTERM_PROP_ALTSCREEN)
        static_cast<PtySession*>(user)->noteProperty(prop, value->boolean != 0);
    return 1;
}

// Called by libvterm when a line leaves the top of the screen. It keeps the line as text without
// trailing blanks, the form rowTrimmed gives, and loses the colours.
int pushLine(int columns, const VTermScreenCell* cells, void* user) {
    std::string text;
    for (int column = 0; column < columns; ++column) {
        // A cell never written to holds no character; it becomes a blank so that the text after it
        // keeps its column.
        if (cells[column].chars[0] == 0)
            text += ' ';
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cells[column].chars[i]; ++i)
            appendUtf8(text, cells[column].chars[i]);
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    static_cast<PtySession*>(user)->noteScrolledOff(std::move(text));
    return 1;
}

// Filled by name from an all-null struct: the struct grows with libvterm's
// versions (0.3.3 added sb_clear), and a positional list would miss the new
// members. libvterm keeps the pointer, so the struct lives as long as the
// program.
const VTermScreenCallbacks ScreenCallbacks = [] {
    VTermScreenCallbacks callbacks{};
    callbacks.settermprop = setTermProp;
    callbacks.sb_pushline = pushLine;
    return callbacks;
}();

// libvterm's answers to the program's queries go back into the pty.
void answer(const char* bytes, size_t count, void* user) {
    // user points at the session's master_, not at a copy, so the descriptor is looked up at each
    // answer: it is still unset when the callback is registered and -1 after hangUp.
    int fd = *static_cast<int*>(user);
    if (fd >= 0)
        [[maybe_unused]] ssize_t ignored = ::write(fd, bytes, count);
}

} // namespace

// Tries entries 16 to 255 and returns the one with the smallest squared RGB distance. Cyan 00AAAA
// gives cube levels 0, 3, 3, so 16 + 0 * 36 + 3 * 6 + 3 = 37. Entries 0 to 15 are left out because
// terminals let users redefine them.
int paletteEntryOf(int pcColour) {
    // The PC's colours, and how xterm builds entries 16-255: a 6 x 6 x 6 cube, then 24 greys.
    static constexpr int PcRgb[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                      0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                      0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    static constexpr int Level[6] = {0, 95, 135, 175, 215, 255};
    const int rgb = PcRgb[pcColour & 15];
    const int want[3] = {rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF};
    int best = -1;
    long bestDistance = 0;
    for (int entry = 16; entry < 256; ++entry) {
        int have[3];
        if (entry < 232) {
            const int n = entry - 16;
            have[0] = Level[n / 36];
            have[1] = Level[n / 6 % 6];
            have[2] = Level[n % 6];
        } else {
            // The grey ramp runs from 8 at entry 232 to 238 at entry 255 in steps of 10.
            have[0] = have[1] = have[2] = 8 + 10 * (entry - 232);
        }
        long distance = 0;
        for (int i = 0; i < 3; ++i)
            distance += static_cast<long>(want[i] - have[i]) * (want[i] - have[i]);
        // The strict comparison keeps the lowest entry on a tie.
        if (best < 0 || distance < bestDistance) {
            best = entry;
            bestDistance = distance;
        }
    }
    return best;
}

namespace {

// Inverts paletteEntryOf through a table built on first use. An entry that no PC colour maps to
// gives -1, so a slightly wrong shade fails a test instead of passing as its neighbour.
int pcOfPaletteEntry(int entry) {
    static const std::array<int, 256> pcOf = [] {
        std::array<int, 256> table;
        table.fill(-1);
        // Counting down lets the lower PC colour win should two share an entry.
        for (int pc = 15; pc >= 0; --pc)
            table[static_cast<std::size_t>(paletteEntryOf(pc))] = pc;
        return table;
    }();
    return pcOf[static_cast<std::size_t>(entry & 0xFF)];
}

} // namespace

// Gives the PC colour of a cell's text. Entries below 16 are reordered from ANSI to PC with the
// bright bit kept: entry 9 is PcOfAnsi[1] + 8 = 12. Bold brightens only the dark eight; entries
// from 16 up are exact colours, so bold does not change them.
int pcForeground(const TermCell& cell) {
    int index = cell.foreground < 0 ? 7 : cell.foreground;
    if (index >= 16)
        return pcOfPaletteEntry(index);
    int pc = PcOfAnsi[index & 7] + (index & 8);
    if (cell.bold && pc < 8)
        pc += 8;
    return pc;
}

// Works like pcForeground, except that bold plays no part, since it affects only the text.
int pcBackground(const TermCell& cell) {
    int index = cell.background < 0 ? 0 : cell.background;
    if (index >= 16)
        return pcOfPaletteEntry(index);
    return PcOfAnsi[index & 7] + (index & 8);
}

// The callbacks are set before the reset, because the reset itself reports properties such as the
// visible cursor. libvterm keeps the addresses of this session and its master_, so the object must
// stay where it is.
void PtySession::openScreen() {
    vterm_ = vterm_new(rows_, columns_);
    vterm_set_utf8(vterm_, 1);
    vterm_output_set_callback(vterm_, answer, &master_);
    screen_ = vterm_obtain_screen(vterm_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_set_callbacks(screen_, &ScreenCallbacks, this);
    vterm_screen_reset(screen_, 1);
}

// Joins the cells in UTF-8, so with characters beyond ASCII a byte offset in the result is not a
// column.
std::string PtySession::rowText(int row) const {
    std::string text;
    for (int column = 1; column <= columns_; ++column)
        text += cell(row, column).text;
    return text;
}

std::string PtySession::rowTrimmed(int row) const {
    std::string text = rowText(row);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// Searches row by row: text that wraps onto the next row is not found, nor are lines already
// scrolled off.
bool PtySession::screenContains(std::string_view text) const {
    for (int row = 1; row <= rows_; ++row)
        if (rowText(row).find(text) != std::string::npos)
            return true;
    return false;
}

// Takes rows and columns from 1, as the terminal's own sequences do, and libvterm counts from 0.
// Blank cells still report their colours, so a cleared area can be checked for its background.
// Reverse is returned as a flag, with the two colours left unswapped.
TermCell PtySession::cell(int row, int column) const {
    TermCell result;
    VTermScreenCell raw{};
    VTermPos pos{row - 1, column - 1};
    if (!vterm_screen_get_cell(screen_, pos, &raw))
        return result; // a space
    if (raw.chars[0] != 0) {
        result.text.clear();
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i]; ++i)
            appendUtf8(result.text, raw.chars[i]);
    }
    result.foreground = colourIndex(raw.fg, true);
    result.background = colourIndex(raw.bg, false);
    result.bold = raw.attrs.bold;
    result.blink = raw.attrs.blink;
    result.reverse = raw.attrs.reverse;
    return result;
}

// libvterm gives only the position; the visibility is the last value that noteProperty recorded.
CursorState PtySession::cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
    return CursorState{pos.row + 1, pos.col + 1, cursorVisible_};
}

void PtySession::noteProperty(int property, bool value) {
    if (property == VTERM_PROP_CURSORVISIBLE)
        cursorVisible_ = value;
    else if (property == VTERM_PROP_ALTSCREEN)
        alternateScreen_ = value;
}

void PtySession::noteScrolledOff(std::string line) { scrollback_.push_back(std::move(line)); }

std::string PtySession::dump() const {
    std::string text;
    for (int row = 1; row <= rows_; ++row)
        text += rowTrimmed(row) + "\n";
    return text;
}

// Feeds the emulator directly, as if another program wrote to the terminal. The bytes reach
// neither output_ nor the pty, so checks on the program's own output are unaffected.
void PtySession::showOnTerminal(std::string_view bytes) {
    vterm_input_write(vterm_, bytes.data(), bytes.size());
}

} // namespace qx::e2e
