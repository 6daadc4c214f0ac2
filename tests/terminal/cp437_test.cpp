/*
 * Checks the code page 437 conversions in three directions: byte to Unicode glyph, byte to plain
 * ASCII substitute, and Unicode character back to byte. Sample tables pin down chosen values, and
 * loops over byte ranges check the general rules.
 */
#include "platform/terminal/cp437.h"

#include <gtest/gtest.h>

#include <cwctype>

namespace qx {
namespace {

TEST(Cp437, GlyphsOfTheControlCodesAndTheHighHalf) {
    struct Case {
        unsigned char byte;
        char32_t glyph;
    };
    const Case cases[] = {
        {0, U' '},     {1, U'\u263A'},  {13, U'\u266A'}, {24, U'\u2191'}, {25, U'\u2193'},
        {26, U'\u2192'}, {27, U'\u2190'}, {65, U'A'},      {127, U'\u2302'}, {130, U'\u00E9'},
        {179, U'\u2502'}, {196, U'\u2500'}, {219, U'\u2588'}, {225, U'\u00DF'}, {255, U'\u00A0'},
    };
    // The cast prints the byte as a number; an unsigned char would be printed as a character.
    for (const Case& c : cases)
        EXPECT_EQ(cp437ToUnicode(c.byte), c.glyph) << int(c.byte);
}

TEST(Cp437, NoByteIsShownAsAControlCharacter) {
    // The counter is an int because an unsigned char wraps from 255 to 0 and the loop would not
    // end.
    for (int byte = 0; byte < 256; ++byte) {
        char32_t glyph = cp437ToUnicode(static_cast<unsigned char>(byte));
        EXPECT_GE(glyph, U' ') << byte;
        // Excludes DEL and the C1 controls. Byte 255 maps to 0xA0, the first value past that
        // range.
        EXPECT_FALSE(glyph >= 0x7F && glyph < 0xA0) << byte;
    }
}

TEST(Cp437, AsciiStandInsArePrintableAndBlankOnlyForBlanks) {
    for (int byte = 0; byte < 256; ++byte) {
        char c = cp437ToAscii(static_cast<unsigned char>(byte));
        EXPECT_TRUE(c >= 32 && c < 127) << byte;
        bool blankOnThePc = byte == 0 || byte == 32 || byte == 255;
        // Tests both directions: the three blanks must give a space, and no other byte may.
        EXPECT_EQ(c == ' ', blankOnThePc) << byte;
    }
    EXPECT_EQ(cp437ToAscii(24), '^');
    EXPECT_EQ(cp437ToAscii(25), 'v');
    // Single lines as - and |, the double horizontal as =, every joint as +.
    struct StandIn {
        unsigned char byte;
        char ascii;
    };
    const StandIn lines[] = {{0xC4, '-'}, {0xB3, '|'}, {0xCD, '='}, {0xBA, '|'}, {0xCC, '+'},
                             {0xB9, '+'}, {0xC9, '+'}, {0xCE, '+'}, {0xDA, '+'}, {0xDB, '#'}};
    for (const StandIn& line : lines)
        EXPECT_EQ(cp437ToAscii(line.byte), line.ascii) << int(line.byte);
}

TEST(Cp437, TypedCharactersFindTheirByteBack) {
    // A round trip over the high half also shows that no two of these bytes share a glyph, since
    // one of them would come back as the other.
    for (int byte = 128; byte < 256; ++byte) {
        auto b = static_cast<unsigned char>(byte);
        EXPECT_EQ(unicodeToCp437(cp437ToUnicode(b)), b);
    }
    EXPECT_EQ(unicodeToCp437(U'x'), 'x');
    EXPECT_EQ(unicodeToCp437(U'\u20AC'), std::nullopt); // the euro sign came later
}

} // namespace
} // namespace qx
