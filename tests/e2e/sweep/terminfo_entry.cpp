#include "terminfo_entry.h"

#include "platform/terminal/screen_output.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string_view>
#include <unistd.h>

namespace qx::e2e {
namespace {

Selector selectorOf(const TerminalCapabilities& caps) {
    if (caps.colours > 0)
        return Selector::ByColour;
    return caps.reverse.empty() && caps.standout.empty() ? Selector::ByMarks : Selector::ByAttribute;
}

// Whether a string is made of ECMA-48 controls only.
bool ecma48Only(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '\r' || c == '\n' || c == '\b' || c == '\a' || c == 0x0E || c == 0x0F) {
            ++i;
            continue;
        }
        if (c != 0x1B || i + 1 >= s.size())
            return false;
        const auto next = static_cast<unsigned char>(s[i + 1]);
        if (next == '[') {
            i += 2;
            while (i < s.size() && s[i] >= 0x30 && s[i] <= 0x3F)
                ++i;
            while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x2F)
                ++i;
            if (i >= s.size() || s[i] < 0x40 || s[i] > 0x7E)
                return false;
            ++i;
        } else if (next == '(' || next == ')') {
            if (i + 2 >= s.size())
                return false;
            i += 3;
        } else if (std::string_view("78=>DEHMc").find(static_cast<char>(next)) != std::string_view::npos) {
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

// Whether an attribute's string is a select-graphic-rendition of the usual
// meaning (bold 1, blink 5, reverse 7), as libvterm reads it; some entries
// call a faint or underlined rendition their bold.
bool sgrWith(const std::string& s, int wanted) {
    if (s.empty())
        return true;
    for (std::size_t at = s.find("\x1b["); at != std::string::npos; at = s.find("\x1b[", at + 2)) {
        const std::size_t end = s.find_first_not_of("0123456789;", at + 2);
        if (end == std::string::npos || s[end] != 'm')
            continue;
        std::istringstream params(s.substr(at + 2, end - at - 2));
        for (std::string p; std::getline(params, p, ';');)
            if (!p.empty() && std::stoi(p) == wanted)
                return true;
    }
    return false;
}

// The strings that set the colours the presenter uses on this entry, from
// its own choice of colour for every PC attribute.
std::vector<std::string> colourStrings(const TerminalCapabilities& caps) {
    const GlyphTable glyphs{};
    ScreenOutput output(caps, glyphs);
    output.setWindowSize(ScreenRows, ScreenColumns);
    std::set<std::string> strings;
    for (int attribute = 0; attribute < 256; ++attribute) {
        const Look look = output.lookOf(static_cast<Attribute>(attribute), makeAttribute(7, 0));
        if (look.foreground >= 0)
            strings.insert(expand(caps.foreground, look.foreground));
        if (look.background >= 0)
            strings.insert(expand(caps.background, look.background));
    }
    return {strings.begin(), strings.end()};
}

// Each string that turns something on, and what turns it off.
std::vector<std::pair<std::string, std::string>> onAndOff(const TerminalCapabilities& caps,
                                                          const std::vector<std::string>& colours) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& on : {caps.bold, caps.blink, caps.reverse, caps.standout})
        pairs.emplace_back(on, caps.attributesOff);
    const std::string& colourOff = caps.originalColours.empty() ? caps.attributesOff : caps.originalColours;
    for (const std::string& on : colours)
        pairs.emplace_back(on, colourOff);
    pairs.emplace_back(caps.keypadOn, caps.keypadOff);
    pairs.emplace_back(caps.cursorInvisible, caps.cursorNormal);
    if (caps.scrollRegion.present()) {
        const std::string whole = expand(caps.scrollRegion, 0, ScreenRows - 1);
        for (int top = 0; top < ScreenRows; ++top)
            for (int bottom = top + 1; bottom < ScreenRows; ++bottom)
                if (top != 0 || bottom != ScreenRows - 1)
                    pairs.emplace_back(expand(caps.scrollRegion, top, bottom), whole);
    }
    return pairs;
}

// Whether libvterm reads the entry as the entry means it: every string made
// of ECMA-48 controls, and those with parameters or attributes in the forms
// whose meaning libvterm knows (some entries count columns from 0 in hpa,
// give rep a number, call a faint rendition bold or hide the cursor their
// own way).
bool libvtermReads(const TerminalCapabilities& caps, const std::vector<std::string>& colours) {
    std::vector<std::string> sent = {caps.attributesOff,  caps.bold,          caps.blink,
                                     caps.reverse,        caps.standout,      caps.clearScreen,
                                     caps.clearToLineEnd, caps.carriageReturn, caps.cursorDown,
                                     caps.scrollForward,  caps.scrollReverse, caps.insertLine,
                                     caps.deleteLine,     caps.cursorInvisible, caps.cursorNormal,
                                     caps.originalColours, caps.keypadOn,     caps.keypadOff};
    sent.insert(sent.end(), colours.begin(), colours.end());
    auto absentOr = [](const ParameterString& p, int first, int second, const char* known) {
        return !p.present() || expand(p, first, second) == known;
    };
    auto hasOrEmpty = [](const std::string& s, const char* part) {
        return s.empty() || s.find(part) != std::string::npos;
    };
    return expand(caps.cursorAddress, 4, 9) == "\x1b[5;10H" && absentOr(caps.columnAddress, 5, 0, "\x1b[6G") &&
           absentOr(caps.cursorRight, 5, 0, "\x1b[5C") && absentOr(caps.eraseCharacters, 5, 0, "\x1b[5X") &&
           absentOr(caps.repeatCharacter, 'x', 5, "x\x1b[4b") &&
           absentOr(caps.scrollRegion, 2, 18, "\x1b[3;19r") && hasOrEmpty(caps.cursorInvisible, "\x1b[?25l") &&
           hasOrEmpty(caps.cursorNormal, "\x1b[?25h") && sgrWith(caps.bold, 1) && sgrWith(caps.blink, 5) &&
           sgrWith(caps.reverse, 7) &&
           sgrWith(caps.reverse.empty() ? caps.standout : std::string(), 7) && // rev comes first
           std::all_of(sent.begin(), sent.end(), [](const std::string& s) { return ecma48Only(s); });
}

// What of the model can be compared: the PC colours where the entry shows
// all sixteen (eight of them bright through bold), the roles by attributes
// where it has bold and reverse, the blocks' marks where it has no attribute
// at all, else the text alone (and with direct RGB colours, which the
// comparison does not read).
Rendition comparableAs(const TerminalCapabilities& caps) {
    const bool bold = !caps.bold.empty();
    const bool reverse = !caps.reverse.empty() || !caps.standout.empty();
    if (caps.colours >= 0x1000000)
        return Rendition::TextOnly;
    if (caps.colours > 0)
        return caps.colours >= 16 || bold ? Rendition::PcColours : Rendition::TextOnly;
    if (!reverse)
        return Rendition::MarkedBlocks; // nothing else could show the blocks
    return bold ? Rendition::Monochrome : Rendition::TextOnly;
}

// The keypad's strings as xterm's, which the end's check of the keypad reads.
bool keypadAsXterm(const TerminalCapabilities& caps) {
    auto has = [](const std::string& s, const char* part) { return s.find(part) != std::string::npos; };
    return !has(caps.keypadOff, "\x1b[?1h") && !has(caps.keypadOff, "\x1b=") &&
           has(caps.keypadOn, "\x1b[?1h") == has(caps.keypadOff, "\x1b[?1l") &&
           has(caps.keypadOn, "\x1b=") == has(caps.keypadOff, "\x1b>");
}

} // namespace

Entry readEntry(const std::string& name) {
    Entry entry;
    entry.name = name;
    ::setenv("TERM", name.c_str(), 1);
    TerminalCapabilities caps;
    entry.refusal = loadTerminalCapabilities(STDOUT_FILENO, caps);
    releaseTerminalEntry();
    if (entry.refusal != TerminalRefusal::None)
        return entry;
    const std::vector<std::string> colours = colourStrings(caps);
    entry.onOff = onAndOff(caps, colours);
    entry.rendered = libvtermReads(caps, colours);
    entry.rendition = comparableAs(caps);
    entry.keypadAsXterm = keypadAsXterm(caps);
    entry.selector = selectorOf(caps);
    return entry;
}

} // namespace qx::e2e
