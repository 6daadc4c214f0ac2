// The notice shown instead of the screen while the window is smaller than
// the 80 x 25 the program draws on: how large the window is, what it lacks,
// and the way out (Esc).
#pragma once

#include <string>
#include <vector>

namespace qx {

// The notice's "×" and "—" in the terminal's codeset: as themselves in UTF-8,
// as the codeset's own byte where a single-byte codeset has them (ISO-8859-1
// has "×" as 0xD7, no dash), else as "x" and "-".
struct NoticeCharacters {
    std::string times;
    std::string dash;
    bool utf8 = false; // the text is UTF-8: its continuation bytes take no column
    friend bool operator==(const NoticeCharacters&, const NoticeCharacters&) = default;

    static const NoticeCharacters Unicode;
    static const NoticeCharacters Ascii;
};
inline const NoticeCharacters NoticeCharacters::Unicode{"\u00d7", "\u2014", true};
inline const NoticeCharacters NoticeCharacters::Ascii{"x", "-", false};

// The notice laid out for a window of that size: wrapped at spaces, never
// wider than the window and never cut inside a word or a size; a shorter
// wording where the long one does not fit, and always the way out (Esc).
std::vector<std::string> tooSmallNotice(int columns, int rows,
                                        const NoticeCharacters& characters = NoticeCharacters::Unicode);

} // namespace qx
