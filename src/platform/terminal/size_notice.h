// The notice shown instead of the screen while the window is smaller than
// the 80 x 25 the program draws on: how large the window is, what it lacks,
// and the way out (Esc).
#pragma once

#include <string>
#include <vector>

namespace qx {

// The notice's "×" and "—" as themselves (UTF-8), or as "x" and "-".
enum class NoticeCharacters { Unicode, Ascii };

// The notice laid out for a window of that size: wrapped at spaces, never
// wider than the window and never cut inside a word or a size; a shorter
// wording where the long one does not fit, and always the way out (Esc).
std::vector<std::string> tooSmallNotice(int columns, int rows,
                                        NoticeCharacters characters = NoticeCharacters::Unicode);

} // namespace qx
