// How a PC colour attribute is shown on a terminal: at the colour depth the
// terminfo entry offers, through the 256-colour palette or direct colour,
// bright colours bold where they could be taken for dark ones, and the
// screen's roles by attributes where there are no colours at all.
#pragma once

#include "platform/terminal/terminfo.h"
#include "platform/text_screen.h"

#include <cstdint>

namespace qx {

// How the sixteen PC colours are shown.
enum class ColourDepth {
    None,      // no colours: normal, block, highlight and alert told apart by attributes
    Eight,     // the terminal's eight colours, bright ones bold
    Sixteen,   // the terminal's sixteen colours
    Palette256, // the PC's own colours through the nearest entries of the 256-colour palette
    Direct      // the PC's own colours exactly, on a terminal that takes any colour
};
ColourDepth colourDepthOf(const TerminalCapabilities& capabilities);

// The entry of the 256-colour palette (16-255: 0-15 are the user's own
// colours) nearest to a PC colour 0-15.
int nearestPaletteEntry(int pcColour);

// The terminal's attribute state that shows a cell.
struct Look {
    static constexpr std::uint8_t Bold = 1;
    static constexpr std::uint8_t Blink = 2;
    static constexpr std::uint8_t Reverse = 4;
    std::int32_t foreground = -1; // colour number; -1: the terminal's default
    std::int32_t background = -1;
    std::uint8_t flags = 0;
    friend constexpr bool operator==(const Look&, const Look&) = default;
};

// What can be seen of a blank cell in a look: the colour behind it, which in
// reverse video is the foreground (bold may brighten it).
struct BlankAppearance {
    bool reversed = false;
    std::int32_t colour = -1;
    bool bold = false;
    friend constexpr bool operator==(const BlankAppearance&, const BlankAppearance&) = default;
};
constexpr BlankAppearance blankAppearance(const Look& look) {
    if (look.flags & Look::Reverse)
        return {true, look.foreground, (look.flags & Look::Bold) != 0};
    return {false, look.background, false};
}

// How a PC attribute is shown at that depth, for a screen whose normal
// colours are `normal` (a terminal without colours shows roles against them).
Look lookOf(Attribute attribute, Attribute normal, ColourDepth depth, const TerminalCapabilities& caps);

} // namespace qx
