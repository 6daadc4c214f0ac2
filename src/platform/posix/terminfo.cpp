// Reading the terminfo entry: the only file that includes <term.h>, whose
// capability macros would otherwise clash with ordinary names.
#include "platform/posix/terminfo.h"

#include <cstdlib>
#include <unistd.h>

#include <curses.h>
#include <term.h>
#undef bell // a capability macro of <term.h>, and a field of ours

namespace qx {

namespace {

// Turns the terminfo entry named by TERM into a set of capabilities held by the caller, and turns
// a refusal into a message for the user. Loading comes first: it runs setupterm, and the lookups
// by name, the parameter expansion and the key listing all read the entry which that call makes
// current. Fixed strings lose their padding marks as they are looked up, while parameterised ones
// keep their raw text and lose the marks after expansion. A capability that the entry lacks
// becomes an empty string, false or zero.
std::string stringCapability(const char* name) {
    const char* value = tigetstr(name);
    // tigetstr gives null for an absent capability and the pointer value -1 for a name that is no
    // string capability; neither may be read as text.
    if (value == nullptr || value == reinterpret_cast<const char*>(-1))
        return {};
    return withoutPadding(value);
}

ParameterString parameterCapability(const char* name) {
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<const char*>(-1))
        return {};
    return {value};
}

// tigetflag returns -1 for a name that is not a boolean, so a plain test for non-zero would take
// that as set.
bool flagCapability(const char* name) { return tigetflag(name) > 0; }

} // namespace

std::string refusalMessage(TerminalRefusal refusal, std::string_view term) {
    // A string_view cannot be joined to a literal with +, hence the copy.
    const std::string name(term);
    switch (refusal) {
    case TerminalRefusal::None:
        return {};
    case TerminalRefusal::InputNotATerminal:
        return "qxstart: standard input is not a terminal; run it in a terminal window.";
    case TerminalRefusal::OutputNotATerminal:
        return "qxstart: standard output is not a terminal; run it in a terminal window.";
    case TerminalRefusal::TermUnset:
        return "qxstart: TERM is not set, so the type of the terminal is not known.";
    case TerminalRefusal::TermUnknown:
        return "qxstart: the terminal type '" + name + "' (TERM) is not known to terminfo.";
    case TerminalRefusal::CannotPlaceCursor:
        return "qxstart: the terminal type '" + name + "' (TERM) cannot place its cursor.";
    }
    // Reached only by a value outside the enumerators.
    return {};
}

// Drops each delay mark of the form $<...>, so that it is not sent as text: "ab$<5>c" gives "abc".
// A mark without its closing '>' is kept as it stands.
std::string withoutPadding(std::string_view capability) {
    std::string out;
    out.reserve(capability.size());
    for (std::size_t i = 0; i < capability.size(); ++i) {
        if (capability[i] == '$' && i + 1 < capability.size() && capability[i + 1] == '<') {
            std::size_t end = capability.find('>', i + 2);
            if (end != std::string_view::npos) {
                // The loop's own increment then steps past the '>'.
                i = end;
                continue;
            }
        }
        out += capability[i];
    }
    return out;
}

// Expansions are remembered by their two arguments, so a repeated pair skips tiparm. The memory
// changes even through a const reference, so calls on one capability must not overlap between
// threads.
std::string expand(const ParameterString& capability, int first, int second) {
    if (!capability.present())
        return {};
    for (const ParameterString::Expansion& known : capability.recent)
        if (known.first == first && known.second == second)
            return known.bytes;
    const char* result = tiparm(capability.text.c_str(), first, second);
    ParameterString::Expansion& slot = capability.recent[capability.nextRecent];
    // Slots are reused in turn, the oldest expansion going first.
    capability.nextRecent = static_cast<std::uint8_t>((capability.nextRecent + 1) % capability.recent.size());
    // The result is copied because tiparm reuses its buffer. A failed expansion is remembered as
    // an empty string.
    slot = {first, second, result ? withoutPadding(result) : std::string{}};
    return slot.bytes;
}

TerminalRefusal loadTerminalCapabilities(int outputFd, TerminalCapabilities& caps) {
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0')
        return TerminalRefusal::TermUnset;
    int status = 0;
    // With a status to fill in, setupterm prints nothing and never exits.
    if (setupterm(term, outputFd, &status) != OK)
        return TerminalRefusal::TermUnknown;

    caps.cursorAddress = parameterCapability("cup");
    // A hard-copy terminal (hc) cannot rewrite what it has printed, so it is refused even if it
    // has cup.
    if (!caps.cursorAddress.present() || flagCapability("hc"))
        return TerminalRefusal::CannotPlaceCursor;

    caps.autoMargins = flagCapability("am");
    caps.ignoresNewlineAfterWrap = flagCapability("xenl");
    caps.backColourErase = flagCapability("bce");
    caps.moveInStandout = flagCapability("msgr");
    const int colours = tigetnum("colors");
    // tigetnum is negative for an absent number, which counts as no colours here.
    caps.colours = colours > 0 ? colours : 0;

    caps.columnAddress = parameterCapability("hpa");
    caps.cursorRight = parameterCapability("cuf");
    caps.carriageReturn = stringCapability("cr");
    caps.cursorDown = stringCapability("cud1");
    caps.cursorInvisible = stringCapability("civis");
    caps.cursorNormal = stringCapability("cnorm");

    caps.clearScreen = stringCapability("clear");
    caps.clearToLineEnd = stringCapability("el");
    caps.eraseCharacters = parameterCapability("ech");
    caps.repeatCharacter = parameterCapability("rep");
    caps.scrollRegion = parameterCapability("csr");
    caps.scrollForward = stringCapability("ind");
    caps.scrollReverse = stringCapability("ri");
    caps.insertLine = stringCapability("il1");
    caps.deleteLine = stringCapability("dl1");

    caps.attributesOff = stringCapability("sgr0");
    caps.bold = stringCapability("bold");
    caps.blink = stringCapability("blink");
    caps.reverse = stringCapability("rev");
    caps.standout = stringCapability("smso");
    if (caps.colours > 0) {
        caps.foreground = parameterCapability("setaf");
        caps.background = parameterCapability("setab");
        if (!caps.foreground.present() || !caps.background.present())
            caps.colours = 0; // the old setf/setb forms are not worth their own path
    }
    caps.originalColours = stringCapability("op");

    caps.keypadOn = stringCapability("smkx");
    caps.keypadOff = stringCapability("rmkx");
    caps.bell = stringCapability("bel");

    return TerminalRefusal::None;
}

std::vector<std::pair<std::string, std::string>> entryKeyStrings() {
    std::vector<std::pair<std::string, std::string>> keys;
    // strnames is ncurses' null-terminated table of the predefined string names, so extended key
    // names of an entry are not listed.
    for (std::size_t i = 0; strnames[i] != nullptr; ++i) {
        const char* name = strnames[i];
        if (name[0] != 'k')
            continue;
        if (std::string bytes = stringCapability(name); !bytes.empty())
            keys.emplace_back(name, std::move(bytes));
    }
    return keys;
}

} // namespace qx
