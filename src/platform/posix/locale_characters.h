// The characters that the screen and the keyboard use under the user's locale.
//
// A UTF-8 locale shows each CP437 glyph as itself. The plain C/POSIX locale
// is nearly always a UTF-8 terminal all the same (LC_ALL=C in a script, or a
// locale that is not installed), so it switches to C.UTF-8. Any other codeset
// is what the terminal really speaks (ISO-8859-1, KOI8-R): the glyphs that it
// has go out as its own bytes, the others as ASCII stand-ins, and no byte
// 0x80-0x9F ever goes out, since an 8-bit terminal obeys 0x90 as DCS and 0x9B
// as CSI.
#pragma once

#include "platform/terminal/key_decoder.h"
#include "platform/terminal/screen_output.h"
#include "platform/terminal/size_notice.h"

#include <functional>
#include <optional>
#include <string_view>

namespace qx {

struct ScreenCharacters {
    bool unicode = true; // UTF-8 on the screen and from the keyboard
    GlyphTable glyphs{};
    UpperHalf upperHalf = latin1UpperHalf(); // typed bytes 0x80-0xFF under a single-byte codeset
    NoticeCharacters notice = NoticeCharacters::Unicode; // of the notice of a window too small
};

// Whether LC_CTYPE of that name is switched to C.UTF-8: only the plain one.
bool switchesToUtf8(std::string_view localeName);

// Under UTF-8: a glyph that the locale counts as one column as itself, any
// other as its stand-in (it would shift the row).
GlyphTable unicodeGlyphs(const std::function<int(char32_t)>& columnsOf);
// UTF-8 whatever the locale, for a spooler that reads nothing else: every
// PC character as itself.
const GlyphTable& utf8Glyphs();
// Under a single-byte codeset: the codeset's own byte of a glyph where it has
// one (byteOf), a stand-in where not.
GlyphTable singleByteGlyphs(const std::function<std::optional<unsigned char>(char32_t)>& byteOf);
// The notice's characters under a single-byte codeset: its own where it has
// them, above the C1 controls, else the ASCII ones.
NoticeCharacters singleByteNotice(const std::function<std::optional<unsigned char>(char32_t)>& byteOf);

// Sets LC_CTYPE from the environment, switching the plain locale to C.UTF-8,
// and tells what that gives.
ScreenCharacters setUpLocale();
// What LC_CTYPE as it is now gives (the printer's text follows the screen).
ScreenCharacters charactersOfLocale();

} // namespace qx
