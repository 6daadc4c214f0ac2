// Sets the process's locale from the environment and picks the glyph table
// it can show; locale_characters.h says which locale gets which.
#include "platform/posix/locale_characters.h"

#include "platform/terminal/cp437.h"

#include <climits>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <langinfo.h>

namespace qx {

namespace {

Glyph singleByte(unsigned char byte) {
    Glyph glyph;
    glyph.bytes[0] = static_cast<char>(byte);
    glyph.length = 1;
    return glyph;
}

Glyph standIn(unsigned char cp437) {
    return singleByte(static_cast<unsigned char>(cp437ToAscii(cp437)));
}

// Printable ASCII, or a codeset's upper half above the C1 controls.
bool printable(std::optional<unsigned char> byte) {
    // The optional is tested first, so an empty one is never read. DEL (0x7F) and 0x80-0x9F fall
    // between the two ranges: 0x9B is refused, 0xA0 accepted.
    return byte && ((*byte >= 0x20 && *byte < 0x7F) || *byte >= 0xA0);
}

bool localeIsUtf8() {
    // Answers for the LC_CTYPE in force at the call, so the answer can change after each
    // setlocale.
    const char* codeset = nl_langinfo(CODESET);
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

} // namespace

bool switchesToUtf8(std::string_view localeName) {
    return localeName == "C" || localeName == "POSIX";
}

GlyphTable unicodeGlyphs(const std::function<int(char32_t)>& columnsOf) {
    GlyphTable glyphs{};
    // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
    // loop.
    for (int byte = 0; byte < 256; ++byte) {
        const auto b = static_cast<unsigned char>(byte);
        const char32_t glyph = cp437ToUnicode(b);
        glyphs[b] = columnsOf(glyph) == 1 ? utf8Glyph(glyph) : standIn(b);
    }
    return glyphs;
}

const GlyphTable& utf8Glyphs() {
    static const GlyphTable glyphs = unicodeGlyphs([](char32_t) { return 1; });
    return glyphs;
}

GlyphTable singleByteGlyphs(const std::function<std::optional<unsigned char>(char32_t)>& byteOf) {
    GlyphTable glyphs{};
    for (int byte = 0; byte < 256; ++byte) {
        const auto b = static_cast<unsigned char>(byte);
        const std::optional<unsigned char> own = byteOf(cp437ToUnicode(b));
        glyphs[b] = printable(own) ? singleByte(*own) : standIn(b);
    }
    return glyphs;
}

NoticeCharacters singleByteNotice(const std::function<std::optional<unsigned char>(char32_t)>& byteOf) {
    // Each character is replaced on its own: ISO-8859-1 has × at 0xD7 but no em dash, so only
    // times changes.
    NoticeCharacters notice = NoticeCharacters::Ascii;
    if (const std::optional<unsigned char> times = byteOf(U'\u00d7'); printable(times))
        notice.times = std::string(1, static_cast<char>(*times));
    if (const std::optional<unsigned char> dash = byteOf(U'\u2014'); printable(dash))
        notice.dash = std::string(1, static_cast<char>(*dash));
    return notice;
}

ScreenCharacters setUpLocale() {
    // LC_CTYPE is the only category that the screen and keyboard need.
    const char* name = std::setlocale(LC_CTYPE, "");
    // A locale that is not installed gives null and leaves the old setting in force; asking for
    // its name lets a plain one still be switched below.
    if (name == nullptr)
        name = std::setlocale(LC_CTYPE, nullptr);
    // The second spelling is tried only when the first fails. If both fail, the locale stays as it
    // was and the single-byte tables are built.
    if (!localeIsUtf8() && name != nullptr && switchesToUtf8(name) &&
        std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr)
        std::setlocale(LC_CTYPE, "C.utf8");
    return charactersOfLocale();
}

ScreenCharacters charactersOfLocale() {
    ScreenCharacters characters;
    characters.unicode = localeIsUtf8();
    if (characters.unicode) {
        characters.glyphs =
            unicodeGlyphs([](char32_t c) { return ::wcwidth(static_cast<wchar_t>(c)); });
        return characters;
    }
    auto byteOf = [](char32_t c) -> std::optional<unsigned char> {
        char bytes[MB_LEN_MAX];
        std::mbstate_t state{};
        const std::size_t length = std::wcrtomb(bytes, static_cast<wchar_t>(c), &state);
        // A character the codeset lacks gives (size_t)-1, which this test catches too.
        if (length != 1)
            return std::nullopt;
        return static_cast<unsigned char>(bytes[0]);
    };
    characters.glyphs = singleByteGlyphs(byteOf);
    characters.notice = singleByteNotice(byteOf);
    for (std::size_t i = 0; i < characters.upperHalf.size(); ++i) {
        const char byte = static_cast<char>(0x80 + i);
        wchar_t character = 0;
        std::mbstate_t state{};
        const std::size_t length = std::mbrtowc(&character, &byte, 1, &state);
        // Zero marks a byte that is no character in this codeset.
        characters.upperHalf[i] = length == 1 ? static_cast<char32_t>(character) : 0;
    }
    return characters;
}

} // namespace qx
