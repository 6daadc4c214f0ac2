// What the printing tests on the real program share: a chapter long enough
// that its printout takes a while, and the rows that show a printout runs.
#pragma once

#include "platform/terminal/cp437.h"

#include <string>
#include <string_view>

namespace qx::e2e {

inline constexpr std::string_view EscLine = "Press the Esc key to cancel printing any time.";
inline constexpr std::string_view HelpRow21End = "keys to select a chapter for display or print";

// 299 full lines: about 24 KB printed, so that a few of them outgrow a pipe.
inline std::string longChapter(int chapter) {
    std::string file;
    for (int n = 1; n <= 299; ++n) {
        if ((n - 1) % 22 == 0)
            file += "QUORVEX 3.00 USER MANUAL    Appendix " + std::to_string(chapter) + "\r\n";
        std::string line = "Line " + std::to_string(n) + " of a long appendix ";
        line.resize(79, '-');
        file += line + "\r\n";
    }
    return file;
}

// A printout of PC characters as the UTF-8 text that a file or a spooler
// gets under a UTF-8 locale, its line ends and form feeds kept (the chapters
// of these tests hold no other control code).
inline std::string asUtf8(std::string_view printout) {
    std::string text;
    for (char byte : printout) {
        if (byte == '\r' || byte == '\n' || byte == '\f') {
            text += byte;
            continue;
        }
        const Glyph glyph = utf8Glyph(cp437ToUnicode(static_cast<unsigned char>(byte)));
        text.append(glyph.bytes.data(), glyph.length);
    }
    return text;
}

} // namespace qx::e2e
