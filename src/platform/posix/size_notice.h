// The notice shown instead of the screen while the window is smaller than
// the 80 x 25 the program draws on.
#pragma once

#include <string>
#include <vector>

namespace qx {

// The notice laid out for a window of that size: wrapped at spaces, never
// wider than the window and never cut inside a word; a shorter wording where
// the long one does not fit, and always the way out (Esc).
std::vector<std::string> tooSmallNotice(int columns, int rows);

} // namespace qx
