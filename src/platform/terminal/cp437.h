// The PC character set: what each CP437 byte of the screen model looks like
// on a terminal, and the way back for typed characters.
#pragma once

#include <cstdint>
#include <optional>

namespace qx {

// The Unicode character that shows the byte. Codes 0-31 and 127 are their
// PC glyphs (24 and 25 the arrows), so no byte is ever a control character.
char32_t cp437ToUnicode(unsigned char byte);

// A printable ASCII character that stands in for the byte where the terminal
// cannot show Unicode: never a blank for a byte that is not blank on the PC.
char cp437ToAscii(unsigned char byte);

// The CP437 byte of a character typed on the keyboard, if the PC has one.
std::optional<unsigned char> unicodeToCp437(char32_t character);

} // namespace qx
