// Turns a PC colour attribute into the terminal's Look at the depth the
// entry offers; looks.h says what each depth shows.
#include "platform/terminal/looks.h"

#include <algorithm>
#include <array>

namespace qx {

namespace {

// PC colour order (blue = 1, red = 4) to ANSI order (red = 1, blue = 4).
constexpr std::array<int, 8> AnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

// The PC's text colours as its video adapter showed them.
constexpr std::array<std::uint32_t, 16> PcRgb = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// The fixed part of the 256-colour palette: a 6 x 6 x 6 cube, then 24 greys.
constexpr std::uint32_t paletteRgb(int entry) {
    if (entry >= 232) {
        const std::uint32_t grey = static_cast<std::uint32_t>(8 + 10 * (entry - 232));
        return grey << 16 | grey << 8 | grey;
    }
    constexpr std::array<std::uint32_t, 6> Levels = {0, 95, 135, 175, 215, 255};
    const int cube = entry - 16;
    return Levels[static_cast<std::size_t>(cube / 36)] << 16 |
           Levels[static_cast<std::size_t>(cube / 6 % 6)] << 8 | Levels[static_cast<std::size_t>(cube % 6)];
}

constexpr long squaredDistance(std::uint32_t a, std::uint32_t b) {
    long sum = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const long d = static_cast<long>((a >> shift) & 0xFF) - static_cast<long>((b >> shift) & 0xFF);
        sum += d * d;
    }
    return sum;
}

constexpr std::array<std::int32_t, 16> NearestEntries = [] {
    std::array<std::int32_t, 16> nearest{};
    for (std::size_t colour = 0; colour < 16; ++colour) {
        int best = 16;
        for (int entry = 17; entry < 256; ++entry)
            if (squaredDistance(paletteRgb(entry), PcRgb[colour]) <
                squaredDistance(paletteRgb(best), PcRgb[colour]))
                best = entry;
        nearest[colour] = static_cast<std::int32_t>(best);
    }
    return nearest;
}();

} // namespace

int nearestPaletteEntry(int pcColour) { return NearestEntries[static_cast<std::size_t>(pcColour & 15)]; }

ColourDepth colourDepthOf(const TerminalCapabilities& caps) {
    if (caps.colours >= 0x1000000)
        return ColourDepth::Direct;
    if (caps.colours >= 256)
        return ColourDepth::Palette256;
    if (caps.colours >= 16)
        return ColourDepth::Sixteen;
    if (caps.colours >= 8)
        return ColourDepth::Eight;
    return ColourDepth::None;
}

Look lookOf(Attribute attribute, Attribute normal, ColourDepth depth, const TerminalCapabilities& caps) {
    int foreground = foregroundOf(attribute);
    const int background = backgroundOf(attribute);
    Look look;
    if (blinks(attribute) && !caps.blink.empty())
        look.flags |= Look::Blink;
    switch (depth) {
    case ColourDepth::None:
        // The screen's roles by what differs from its normal colours: another
        // background is the selector block, another foreground a highlight,
        // blinking an alert.
        if (background != backgroundOf(normal))
            look.flags |= Look::Reverse;
        else if (foreground != foregroundOf(normal) || blinks(attribute))
            look.flags |= Look::Bold;
        break;
    case ColourDepth::Eight:
        if (foreground >= 8)
            look.flags |= Look::Bold;
        look.foreground = static_cast<std::int32_t>(AnsiColour[static_cast<std::size_t>(foreground & 7)]);
        look.background = static_cast<std::int32_t>(AnsiColour[static_cast<std::size_t>(background)]);
        break;
    case ColourDepth::Sixteen:
        // Bold as well: in many palettes grey and white, or a bright colour
        // and its dark one, are too near to tell apart.
        if (foreground >= 8)
            look.flags |= Look::Bold;
        look.foreground =
            static_cast<std::int32_t>(AnsiColour[static_cast<std::size_t>(foreground & 7)] + (foreground & 8));
        look.background = static_cast<std::int32_t>(AnsiColour[static_cast<std::size_t>(background)]);
        break;
    case ColourDepth::Palette256:
        look.foreground = NearestEntries[static_cast<std::size_t>(foreground)];
        look.background = NearestEntries[static_cast<std::size_t>(background)];
        break;
    case ColourDepth::Direct:
        // Values below 8 would be the terminal's own colours; the PC's black is near enough.
        look.foreground = static_cast<std::int32_t>(std::max<std::uint32_t>(PcRgb[static_cast<std::size_t>(foreground)], 8));
        look.background = static_cast<std::int32_t>(std::max<std::uint32_t>(PcRgb[static_cast<std::size_t>(background)], 8));
        break;
    }
    if (look.flags & Look::Bold && caps.bold.empty())
        look.flags &= static_cast<std::uint8_t>(~Look::Bold);
    if (look.flags & Look::Reverse && caps.reverse.empty() && caps.standout.empty())
        look.flags &= static_cast<std::uint8_t>(~Look::Reverse);
    return look;
}

} // namespace qx
