// What the presenter's tests share: an xterm-like entry, a glyph table of
// plain ASCII, and a presenter that returns the bytes of an update.
#pragma once

#include "platform/terminal/screen_output.h"

#include <string>
#include <utility>

namespace qx {
namespace {

// GCC 12 warns falsely when a one-character literal is assigned to a
// std::string and the assignment is inlined (GCC bug 105329); it does so here
// in an optimised build.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
// An xterm-like entry with background-colour erase and 256 colours.
TerminalCapabilities xtermLike() {
    TerminalCapabilities caps;
    caps.autoMargins = true;
    caps.ignoresNewlineAfterWrap = true;
    caps.backColourErase = true;
    caps.moveInStandout = true;
    caps.colours = 256;
    caps.cursorAddress = {"\x1b[%i%p1%d;%p2%dH"};
    caps.columnAddress = {"\x1b[%i%p1%dG"};
    caps.cursorRight = {"\x1b[%p1%dC"};
    caps.carriageReturn = "\r";
    caps.cursorDown = "\n";
    caps.cursorInvisible = "\x1b[?25l";
    caps.cursorNormal = "\x1b[?25h";
    caps.clearScreen = "\x1b[H\x1b[2J";
    caps.clearToLineEnd = "\x1b[K";
    caps.eraseCharacters = {"\x1b[%p1%dX"};
    caps.scrollRegion = {"\x1b[%i%p1%d;%p2%dr"};
    caps.scrollForward = "\n";
    caps.scrollUpAtBottom = "\n";
    caps.scrollReverse = "\x1bM";
    caps.attributesOff = "\x1b[m";
    caps.bold = "\x1b[1m";
    caps.blink = "\x1b[5m";
    caps.reverse = "\x1b[7m";
    caps.foreground = {"\x1b[38;5;%p1%dm"};
    caps.background = {"\x1b[48;5;%p1%dm"};
    caps.originalColours = "\x1b[39;49m";
    caps.keypadOn = "\x1b[?1h";
    caps.keypadOff = "\x1b[?1l";
    caps.bell = "\a";
    return caps;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

GlyphTable asciiGlyphs() {
    GlyphTable glyphs{};
    for (int byte = 0; byte < 256; ++byte) {
        glyphs[static_cast<std::size_t>(byte)].bytes[0] = static_cast<char>(byte >= 32 && byte < 127 ? byte : '?');
        glyphs[static_cast<std::size_t>(byte)].length = 1;
    }
    return glyphs;
}

struct Presenter {
    explicit Presenter(TerminalCapabilities c, int rows = 25, int columns = 80)
        : caps(std::move(c)), glyphs(asciiGlyphs()), output(caps, glyphs) {
        output.setWindowSize(rows, columns);
    }
    std::string update(TextScreen& model) {
        std::string out;
        output.update(model, out);
        return out;
    }
    TerminalCapabilities caps;
    GlyphTable glyphs;
    ScreenOutput output;
};

// What the first clear is preceded by on a 25-row window: the screen found
// at the start scrolled into the terminal's scrollback.
const std::string ScrolledAway = "\x1b[25;1H" + std::string(25, '\n');

} // namespace
} // namespace qx
