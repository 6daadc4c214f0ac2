#include "platform/posix/locale_characters.h"

#include "platform/terminal/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace qx {
namespace {

std::string shown(const Glyph& glyph) { return std::string(glyph.bytes.data(), glyph.length); }

TEST(LocaleCharacters, OnlyThePlainLocaleSwitchesToUtf8) {
    for (const char* name : {"C", "POSIX"})
        EXPECT_TRUE(switchesToUtf8(name)) << name;
    for (const char* name : {"en_US.ISO-8859-1", "de_DE@euro", "ru_RU.KOI8-R", "C.ISO-8859-1", ""})
        EXPECT_FALSE(switchesToUtf8(name)) << name;
}

TEST(LocaleCharacters, UnderUtf8EachGlyphIsItselfUnlessItIsNotOneColumn) {
    const GlyphTable glyphs = unicodeGlyphs([](char32_t c) { return c == U'\u263A' ? 2 : 1; });
    EXPECT_EQ(shown(glyphs[0x82]), "\u00e9");
    EXPECT_EQ(shown(glyphs[0xCD]), "\u2550");
    EXPECT_EQ(shown(glyphs[24]), "\u2191");
    EXPECT_EQ(shown(glyphs['A']), "A");
    EXPECT_EQ(shown(glyphs[1]), "@"); // the face is two columns here: its stand-in
}

TEST(LocaleCharacters, ASingleByteCodesetShowsItsOwnCharactersAndNoC1Byte) {
    // ISO-8859-1: each character below 256 is its own byte.
    auto latin1 = [](char32_t c) -> std::optional<unsigned char> {
        if (c < 0x100)
            return static_cast<unsigned char>(c);
        return std::nullopt;
    };
    const GlyphTable glyphs = singleByteGlyphs(latin1);
    struct Case {
        unsigned char cp437;
        const char* bytes;
    };
    const Case cases[] = {
        {0x82, "\xe9"}, // é
        {0x9C, "\xa3"}, // £
        {0xF8, "\xb0"}, // degree sign
        {0x14, "\xb6"}, // pilcrow, a PC glyph of a control code
        {0xFF, "\xa0"}, // no-break space
        {0xCD, "="},    // ═ is not in the codeset: its stand-in
        {0xCC, "+"},    // ╠
        {24, "^"},      // the arrows
        {25, "v"},
        {'A', "A"},
        {0, " "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shown(glyphs[c.cp437]), c.bytes) << int(c.cp437);
    for (int byte = 0; byte < 256; ++byte) {
        ASSERT_EQ(glyphs[byte].length, 1) << byte;
        const auto out = static_cast<unsigned char>(glyphs[byte].bytes[0]);
        EXPECT_FALSE(out < 0x20 || (out >= 0x7F && out < 0xA0))
            << byte << " goes out as " << int(out);
    }
    // A codeset that puts a character on a C1 byte: the stand-in goes out instead.
    const GlyphTable c1 = singleByteGlyphs([](char32_t c) -> std::optional<unsigned char> {
        if (c == U'\u2550')
            return 0x9B;
        return std::nullopt;
    });
    EXPECT_EQ(shown(c1[0xCD]), "=");
}

// The notice of a window too small speaks the codeset too: ISO-8859-1's own
// multiplication sign, and ASCII where a codeset lacks a character or has it
// on a C1 byte.
TEST(LocaleCharacters, TheNoticeGetsTheCodesetsOwnTimesSign) {
    const NoticeCharacters latin1 = singleByteNotice([](char32_t c) -> std::optional<unsigned char> {
        if (c < 0x100)
            return static_cast<unsigned char>(c);
        return std::nullopt;
    });
    EXPECT_EQ(latin1, (NoticeCharacters{"\xd7", "-", false}));
    const NoticeCharacters c1 = singleByteNotice([](char32_t c) -> std::optional<unsigned char> {
        if (c == U'\u00d7')
            return 0x9E;
        if (c == U'\u2014')
            return 0x97; // as windows-1252 has it
        return std::nullopt;
    });
    EXPECT_EQ(c1, NoticeCharacters::Ascii);
}

} // namespace
} // namespace qx
