// What the text of a capability tells without the terminfo library: the text
// with its padding removed, and the fewest bytes it can expand to, which lets
// the presenter skip expanding a move that cannot be the cheapest.
#include "platform/terminal/terminfo.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace qx {

std::string withoutPadding(std::string_view capability) {
    std::string out;
    out.reserve(capability.size());
    for (std::size_t i = 0; i < capability.size(); ++i) {
        if (capability[i] == '$' && i + 1 < capability.size() && capability[i + 1] == '<') {
            std::size_t end = capability.find('>', i + 2);
            if (end != std::string_view::npos) {
                i = end;
                continue;
            }
        }
        out += capability[i];
    }
    return out;
}

std::size_t fewestExpandedBytes(const ParameterString& capability) {
    if (capability.fewestBytes >= 0)
        return static_cast<std::size_t>(capability.fewestBytes);
    const std::string text = withoutPadding(capability.text);
    int literal = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            ++literal;
            continue;
        }
        if (++i >= text.size())
            break;
        const char c = text[i];
        if (c == '%') {
            ++literal;
        } else if (c == '?') {
            literal = 0; // what a branch sends cannot be counted on
            break;
        } else if (c == 'p' || c == 'P' || c == 'g') {
            ++i;
        } else if (c == '\'') {
            i += 2;
        } else if (c == '{') {
            i = std::min(text.find('}', i), text.size());
        } else if (std::strchr(":.0123456789", c)) {
            // A printf-like conversion with flags (after ":"), width or precision.
            while (i < text.size() && !std::strchr("doxXsc", text[i]))
                ++i;
        }
    }
    capability.fewestBytes = literal;
    return static_cast<std::size_t>(literal);
}

} // namespace qx
