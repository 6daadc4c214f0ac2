// The attributes in force on the terminal: how the presenter changes them
// to a cell's look, and what an erase leaves with them.
#include "platform/terminal/screen_output.h"

namespace qx {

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

} // namespace qx
