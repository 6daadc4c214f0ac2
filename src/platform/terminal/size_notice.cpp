#include "platform/terminal/size_notice.h"

#include "platform/text_screen.h"

#include <array>
#include <string_view>

namespace qx {

namespace {

// Joins the words of a size ("80 × 25"): a line is never broken there.
constexpr char Unbroken = '\x01';

// "one more row", "3 more columns", "one more column and 2 more rows".
std::string lacking(int columns, int rows) {
    auto count = [](int n, const char* what) {
        std::string text = n == 1 ? "one" : std::to_string(n);
        text += " more ";
        text += what;
        if (n != 1)
            text += 's';
        return text;
    };
    const int moreColumns = ScreenColumns - columns;
    const int moreRows = ScreenRows - rows;
    if (moreColumns > 0 && moreRows > 0)
        return count(moreColumns, "column") + " and " + count(moreRows, "row");
    if (moreColumns > 0)
        return count(moreColumns, "column");
    return count(moreRows, "row");
}

// From the full wording to the shortest; the first that fits is shown. Each
// paragraph of a wording begins a line of its own.
using Wording = std::vector<std::string>;
std::array<Wording, 5> wordings(int columns, int rows, const NoticeCharacters& characters) {
    const std::string times = std::string(1, Unbroken) + characters.times + Unbroken;
    const std::string& dash = characters.dash;
    const std::string window = std::to_string(columns) + times + std::to_string(rows);
    const std::string needed = std::to_string(ScreenColumns) + times + std::to_string(ScreenRows);
    const std::string sizes = "This window is " + window + "; the program needs " + needed + " " +
                              dash + " " + lacking(columns, rows) + ".";
    return {
        Wording{sizes, "Please make the window larger, or press Esc to leave the program."},
        Wording{sizes, "Esc leaves the program."},
        Wording{"Window " + window + ", needs " + needed + ". Esc leaves."},
        Wording{"Needs " + needed + ". Esc leaves."},
        Wording{"Esc leaves."},
    };
}

// Columns that the text takes: a byte each, but UTF-8 continuation bytes none.
int widthOf(std::string_view text, bool utf8) {
    int width = 0;
    for (char c : text)
        if (!utf8 || (static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++width;
    return width;
}

// The words of the text in lines of at most `columns`, added to the lines;
// false when a word is longer than a line.
bool wrap(std::string_view text, int columns, bool utf8, std::vector<std::string>& lines) {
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
        if (widthOf(word, utf8) > columns)
            return false;
        if (!line.empty() && widthOf(line, utf8) + 1 + widthOf(word, utf8) > columns) {
            lines.push_back(std::move(line));
            line.clear();
        }
        if (!line.empty())
            line += ' ';
        line += word;
    }
    if (!line.empty())
        lines.push_back(std::move(line));
    return true;
}

bool layOut(const Wording& wording, int columns, int rows, bool utf8, std::vector<std::string>& lines) {
    lines.clear();
    for (const std::string& paragraph : wording)
        if (!wrap(paragraph, columns, utf8, lines))
            return false;
    for (std::string& shown : lines)
        for (char& c : shown)
            if (c == Unbroken)
                c = ' ';
    return static_cast<int>(lines.size()) <= rows;
}

} // namespace

std::vector<std::string> tooSmallNotice(int columns, int rows, const NoticeCharacters& characters) {
    std::vector<std::string> lines;
    for (const Wording& wording : wordings(columns, rows, characters))
        if (layOut(wording, columns, rows, characters.utf8, lines))
            return lines;
    return {}; // a window too small for even "Esc": nothing that could be read
}

} // namespace qx
