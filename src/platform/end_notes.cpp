// The one filter for every line the program prints on the user's terminal
// after its screen: the end notes, the spooler's words, the --demo lines.
#include "platform/platform.h"

#include <cwchar>
#include <cwctype>

namespace qx {

std::string printableLine(std::string_view text) {
    std::string line;
    std::mbstate_t state{};
    while (!text.empty()) {
        wchar_t character = 0;
        const std::size_t length = std::mbrtowc(&character, text.data(), text.size(), &state);
        if (length == 0 || length > text.size()) {
            // A null or a byte that is no character here.
            line += '?';
            state = std::mbstate_t{};
            text.remove_prefix(1);
            continue;
        }
        if (character == L'\t')
            line += ' ';
        else if (std::iswprint(static_cast<wint_t>(character)))
            line.append(text.data(), length);
        else
            line += '?';
        text.remove_prefix(length);
    }
    return line;
}

} // namespace qx
