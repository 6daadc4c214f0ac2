#include "platform/posix/size_notice.h"

#include <array>
#include <string_view>

namespace qx {

namespace {

// From the full wording to the shortest; the first that fits is shown.
constexpr std::array<std::string_view, 4> Wordings = {
    "This window is too small for the program. Please make it at least 80 columns wide and "
    "25 rows high, or press Esc to leave the program.",
    "Window too small: please make it 80 x 25, or press Esc to leave.",
    "Needs 80 x 25. Esc leaves.",
    "Esc leaves.",
};

// The words of the text in lines of at most `columns`; false when a word is
// longer than a line or the lines are more than `rows`.
bool wrap(std::string_view text, int columns, int rows, std::vector<std::string>& lines) {
    lines.clear();
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view word = text.substr(at, end - at);
        at = end + 1;
        if (word.empty())
            continue;
        if (static_cast<int>(word.size()) > columns)
            return false;
        if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > columns) {
            lines.push_back(std::move(line));
            line.clear();
        }
        if (!line.empty())
            line += ' ';
        line += word;
    }
    if (!line.empty())
        lines.push_back(std::move(line));
    return static_cast<int>(lines.size()) <= rows;
}

} // namespace

std::vector<std::string> tooSmallNotice(int columns, int rows) {
    std::vector<std::string> lines;
    for (std::string_view wording : Wordings)
        if (wrap(wording, columns, rows, lines))
            return lines;
    return {}; // a window too small for even "Esc": nothing that could be read
}

} // namespace qx
