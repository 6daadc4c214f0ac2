// What the terminal understands, read once from its terminfo entry.
//
// The presenter sends nothing that is not written here: every control
// sequence comes from the entry of $TERM, expanded with its parameters and
// without padding (a pseudo-terminal or a modern terminal never needs the
// delays that the entries of old hardware ask for).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qx {

// Why a terminal cannot be used; each has its own message.
enum class TerminalRefusal {
    None,
    InputNotATerminal,
    OutputNotATerminal,
    TermUnset,
    TermUnknown,      // no terminfo entry of that name (or no database at all)
    HardCopy,         // a printing terminal: what is written cannot be changed
    GenericType,      // an entry that names no terminal ("unknown", "network", ...)
    CannotPlaceCursor, // no cursor addressing: a "dumb" terminal
    CannotClear,      // no way to clear the screen or the rest of a line
    ModesNotSet       // the tty refused the program's modes (no echo, keys one by one)
};

// The one line that tells the user why (without a line end).
std::string refusalMessage(TerminalRefusal refusal, std::string_view term);

// A capability with parameters, kept as its terminfo text, and its last few
// expansions: a screen moves the cursor to the same few places again and again.
struct ParameterString {
    std::string text; // empty: the terminal has no such capability
    bool present() const { return !text.empty(); }

    struct Expansion {
        int first = -1;
        int second = -1;
        std::string bytes;
    };
    mutable std::array<Expansion, 8> recent{};
    mutable std::uint8_t nextRecent = 0;
    mutable int fewestBytes = -1; // of any expansion; -1 until first asked for
};

struct TerminalCapabilities {
    // Flags and numbers.
    bool autoMargins = false;      // am: writing the last column wraps
    bool ignoresNewlineAfterWrap = false; // xenl: the wrap waits for the next character
    bool backColourErase = false;  // bce: erased cells take the current background
    bool moveInStandout = false;   // msgr: the cursor may move with attributes on
    int colours = 0;               // 0: no colours at all

    // Cursor.
    ParameterString cursorAddress; // cup
    ParameterString columnAddress; // hpa
    ParameterString cursorRight;   // cuf
    std::string carriageReturn;    // cr
    std::string cursorDown;        // cud1
    std::string cursorInvisible;   // civis
    std::string cursorNormal;      // cnorm

    // Erasing and scrolling.
    std::string clearScreen;        // clear (also homes the cursor); may be empty
    std::string clearToScreenEnd;   // ed
    std::string clearToLineEnd;     // el
    ParameterString eraseCharacters; // ech
    ParameterString repeatCharacter; // rep
    ParameterString scrollRegion;   // csr
    std::string scrollForward;      // ind
    // What scrolls the whole screen up one line from its bottom row: ind,
    // or else a cud1 or nel that is a line feed (LF, CR LF, index, next
    // line), or indn of one line. Empty: nothing does.
    std::string scrollUpAtBottom;
    std::string scrollReverse;      // ri
    std::string insertLine;         // il1
    std::string deleteLine;         // dl1

    // Attributes and colours.
    // sgr0, or what turns off everything that is used below: sgr with no
    // attribute, or each attribute's own end where the entry has no other way
    // (then only standout and colours are used).
    std::string attributesOff;
    std::string bold;              // bold
    std::string blink;             // blink
    std::string reverse;           // rev
    std::string standout;          // smso, where rev is missing
    // smso is also its own end (rmso, or sgr0, is the same string): each
    // sending turns standout on or off, so attributesOff, which is then that
    // string, is sent only while standout is on. Standout is the one
    // attribute used then.
    bool standoutToggles = false;
    ParameterString foreground;    // setaf
    ParameterString background;    // setab
    std::string originalColours;   // op

    // Keypad and bell.
    std::string keypadOn;  // smkx
    std::string keypadOff; // rmkx
    std::string bell;      // bel
};

// Loads the entry of TERM. Writes nothing anywhere; a refusal says why the
// terminal cannot be used. Where NO_COLOR is set and not empty, the terminal
// counts as one without colours.
TerminalRefusal loadTerminalCapabilities(int outputFd, TerminalCapabilities& capabilities);

// Frees what libtinfo keeps of the entry loaded last, for a program that
// loads many (the capabilities read from it stay usable).
void releaseTerminalEntry();

// A capability with its parameters filled in, padding removed.
std::string expand(const ParameterString& capability, int first, int second = 0);

// A number of bytes that no expansion of the capability is shorter than:
// its literal characters outside any conditional (0 where it has one), so
// that a cheaper move need not be weighed against it by expanding it.
std::size_t fewestExpandedBytes(const ParameterString& capability);

// Every key string of the entry loaded last: the string capabilities whose
// names begin with "k" (kcuu1, kf1, khome, ...), as name and bytes.
std::vector<std::pair<std::string, std::string>> entryKeyStrings();

// Removes terminfo padding ("$<5>", "$<100/>", "$<2*>") from a capability.
std::string withoutPadding(std::string_view capability);

} // namespace qx
