// The PC character set: what each CP437 byte of the screen model looks like
// on a terminal, and the way back for typed characters.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qx {

// The Unicode character that shows the byte. Codes 0-31 and 127 are their
// PC glyphs (24 and 25 the arrows), so no byte is ever a control character.
char32_t cp437ToUnicode(unsigned char byte);

// A printable ASCII character that stands in for the byte where the terminal
// cannot show Unicode: never a blank for a byte that is not blank on the PC.
char cp437ToAscii(unsigned char byte);

// The CP437 byte of a character typed on the keyboard, if the PC has one.
std::optional<unsigned char> unicodeToCp437(char32_t character);

// The bytes that show one CP437 byte (UTF-8, or an ASCII stand-in).
struct Glyph {
    std::array<char, 4> bytes{};
    std::uint8_t length = 0;
};
using GlyphTable = std::array<Glyph, 256>;
// The UTF-8 bytes of a character of the Basic Multilingual Plane.
Glyph utf8Glyph(char32_t c);
// Appends the glyphs of a text of CP437 bytes: one glyph for each byte.
void appendGlyphs(std::string& out, std::string_view cp437, const GlyphTable& glyphs);
// A glyph that shows nothing but its background.
constexpr bool isBlank(const Glyph& glyph) { return glyph.length == 1 && glyph.bytes[0] == ' '; }

} // namespace qx
