// Reading the terminfo entry: the only file that includes <term.h>, whose
// capability macros would otherwise clash with ordinary names.
#include "platform/terminal/terminfo.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <curses.h>
#include <term.h>
#undef bell // a capability macro of <term.h>, and a field of ours

namespace qx {

namespace {

// Whether every parameter of a capability is taken as a number. The %s and
// %l operations take a string, which tiparm would read from the number
// passed in its place: such a capability counts as missing. The rest of the
// language is walked only so that a character constant (%'s') or a literal
// percent (%%) is not taken for one of them.
bool takesNumbersOnly(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%' || ++i >= text.size())
            continue;
        switch (text[i]) {
        case '\'':
            i += 2; // the character and the closing quote
            break;
        case '{':
            i = std::min(text.find('}', i), text.size());
            break;
        case 'p':
        case 'P':
        case 'g':
            ++i; // the parameter's number or the variable's name
            break;
        case 'l':
        case 's':
            return false;
        case ':':
        case '#':
        case ' ':
        case '.':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            // A printf-like format: flags, width and precision, then its conversion.
            while (i < text.size() && std::string_view(":-+# .0123456789").find(text[i]) != std::string_view::npos)
                ++i;
            if (i < text.size() && text[i] == 's')
                return false;
            break;
        default:
            break;
        }
    }
    return true;
}

std::string stringCapability(const char* name) {
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<const char*>(-1))
        return {};
    return withoutPadding(value);
}

ParameterString parameterCapability(const char* name) {
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<const char*>(-1) || !takesNumbersOnly(value))
        return {};
    return {value};
}

bool flagCapability(const char* name) { return tigetflag(name) > 0; }

// Whether the database has an entry of that name, where terminfo looks for
// one. setupterm says only "not found" for an entry it will not use because it
// names no terminal in particular, and the user should hear which it was.
bool entryExists(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos)
        return false;
    std::vector<std::string> folders;
    if (const char* own = std::getenv("TERMINFO"); own && *own)
        folders.emplace_back(own);
    if (const char* home = std::getenv("HOME"); home && *home)
        folders.push_back(std::string(home) + "/.terminfo");
    if (const char* list = std::getenv("TERMINFO_DIRS"); list && *list) {
        std::string all = list;
        for (std::size_t start = 0; start <= all.size();) {
            const std::size_t end = std::min(all.find(':', start), all.size());
            if (end > start)
                folders.push_back(all.substr(start, end - start));
            start = end + 1;
        }
    }
    for (const char* usual : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"})
        folders.emplace_back(usual);
    static constexpr char Hex[] = "0123456789abcdef";
    const auto first = static_cast<unsigned char>(name[0]);
    const std::string hexFolder{Hex[first >> 4], Hex[first & 15]};
    for (const std::string& folder : folders)
        for (const std::string& sub : {std::string(1, name[0]), hexFolder}) {
            struct stat status {};
            if (::stat((folder + "/" + sub + "/" + name).c_str(), &status) == 0 && S_ISREG(status.st_mode))
                return true;
        }
    return false;
}

// A standout that is its own end (adm5's ESC G, or an sgr0 that is the
// smso): what turns everything off is then that toggle, which would turn
// standout on when it is off. Only standout is used, without colours.
void chooseStandoutToggle(TerminalCapabilities& caps) {
    if (!caps.reverse.empty() || caps.standout.empty() || caps.standout != caps.attributesOff)
        return;
    caps.standoutToggles = true;
    caps.bold.clear();
    caps.blink.clear();
    caps.colours = 0;
}

// What turns every attribute off where the entry has no sgr0: its sgr with no
// attribute, or else the ends of the only attributes then used (standout and
// colours; bold, blink and reverse have no end of their own and are dropped).
void chooseAttributesOff(TerminalCapabilities& caps) {
    if (!caps.attributesOff.empty())
        return chooseStandoutToggle(caps);
    if (const ParameterString all = parameterCapability("sgr"); all.present()) {
        const char* none = tiparm(all.text.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0);
        if (none != nullptr && *none != '\0') {
            caps.attributesOff = withoutPadding(none) + (caps.colours > 0 ? caps.originalColours : "");
            return;
        }
    }
    caps.bold.clear();
    caps.blink.clear();
    caps.reverse.clear();
    const std::string standoutEnd = stringCapability("rmso");
    if (standoutEnd.empty())
        caps.standout.clear();
    caps.attributesOff = standoutEnd;
    chooseStandoutToggle(caps);
    if (caps.colours > 0 && caps.originalColours.empty())
        caps.colours = 0; // colours that could not be ended are not begun
    if (caps.colours > 0)
        caps.attributesOff += caps.originalColours;
}

} // namespace

// Each line names the fault and the next step, within 80 columns for a
// name of TERM of 12 characters (rxvt-unicode), and without a full stop,
// as the other lines of the program.
std::string refusalMessage(TerminalRefusal refusal, std::string_view term) {
    const std::string type = "qxstart: TERM '" + std::string(term) + "'";
    switch (refusal) {
    case TerminalRefusal::None:
        return {};
    case TerminalRefusal::InputNotATerminal:
        return "qxstart: standard input is not a terminal; run it in a terminal window";
    case TerminalRefusal::OutputNotATerminal:
        return "qxstart: standard output is not a terminal; run it in a terminal window";
    case TerminalRefusal::TermUnset:
        return "qxstart: TERM is not set; set it to your terminal's terminfo name (see toe -a)";
    case TerminalRefusal::TermUnknown:
        return type + " is not in terminfo; set TERM to a type from toe -a";
    case TerminalRefusal::HardCopy:
        return type + " is a printing terminal; use a full-screen terminal";
    case TerminalRefusal::GenericType:
        return type + " is generic; set TERM to your terminal's own type";
    case TerminalRefusal::CannotPlaceCursor:
        return type + " cannot move the cursor; use a full-screen terminal";
    case TerminalRefusal::CannotClear:
        return type + " cannot clear the screen; use a full-screen terminal";
    case TerminalRefusal::ModesNotSet:
        return "qxstart: the terminal keeps its echo and line input on; use another terminal";
    }
    return {};
}

std::string expand(const ParameterString& capability, int first, int second) {
    if (!capability.present())
        return {};
    for (const ParameterString::Expansion& known : capability.recent)
        if (known.first == first && known.second == second)
            return known.bytes;
    // Every parameter an entry may name is given, as 0 beyond the two of ours.
    const char* result = tiparm(capability.text.c_str(), first, second, 0, 0, 0, 0, 0, 0, 0);
    ParameterString::Expansion& slot = capability.recent[capability.nextRecent];
    capability.nextRecent = static_cast<std::uint8_t>((capability.nextRecent + 1) % capability.recent.size());
    slot = {first, second, result ? withoutPadding(result) : std::string{}};
    return slot.bytes;
}

void releaseTerminalEntry() {
    if (cur_term != nullptr)
        del_curterm(cur_term);
}

namespace {

// Whether the entry of TERM can be used at all, before any capability is read.
TerminalRefusal setUpEntry(const char* term, int outputFd) {
    if (term == nullptr || *term == '\0')
        return TerminalRefusal::TermUnset;
    int status = 0;
    // With a status to fill in, setupterm prints nothing and never exits.
    // Its status is 1 where the entry exists but is a printing terminal's.
    if (setupterm(term, outputFd, &status) != OK) {
        if (status == 1)
            return TerminalRefusal::HardCopy;
        return entryExists(term) ? TerminalRefusal::GenericType : TerminalRefusal::TermUnknown;
    }
    return flagCapability("hc") ? TerminalRefusal::HardCopy : TerminalRefusal::None;
}

void readFlagsAndColours(TerminalCapabilities& caps) {
    caps.autoMargins = flagCapability("am");
    caps.ignoresNewlineAfterWrap = flagCapability("xenl");
    caps.backColourErase = flagCapability("bce");
    caps.moveInStandout = flagCapability("msgr");
    const int colours = tigetnum("colors");
    caps.colours = colours > 0 ? colours : 0;
    // The common convention for "no colours, please".
    if (const char* noColour = std::getenv("NO_COLOR"); noColour && *noColour)
        caps.colours = 0;
}

// Without ind, another way up from the bottom row: a move down that is one of
// the line feeds (which scroll there on every terminal), or indn.
void chooseScrollUpAtBottom(TerminalCapabilities& caps) {
    caps.scrollUpAtBottom = caps.scrollForward;
    auto isLineFeed = [](const std::string& s) { return s == "\n" || s == "\r\n" || s == "\x1b" "D" || s == "\x1b" "E"; };
    for (const std::string& down : {caps.cursorDown, stringCapability("nel")})
        if (caps.scrollUpAtBottom.empty() && isLineFeed(down))
            caps.scrollUpAtBottom = down;
    if (const ParameterString byLines = parameterCapability("indn");
        caps.scrollUpAtBottom.empty() && byLines.present())
        caps.scrollUpAtBottom = expand(byLines, 1);
}

void readMovesAndErases(TerminalCapabilities& caps) {
    caps.columnAddress = parameterCapability("hpa");
    caps.cursorRight = parameterCapability("cuf");
    caps.carriageReturn = stringCapability("cr");
    caps.cursorDown = stringCapability("cud1");
    caps.cursorInvisible = stringCapability("civis");
    caps.cursorNormal = stringCapability("cnorm");

    caps.clearScreen = stringCapability("clear");
    caps.clearToScreenEnd = stringCapability("ed");
    caps.clearToLineEnd = stringCapability("el");
    caps.eraseCharacters = parameterCapability("ech");
    caps.repeatCharacter = parameterCapability("rep");
    caps.scrollRegion = parameterCapability("csr");
    caps.scrollForward = stringCapability("ind");
    caps.scrollReverse = stringCapability("ri");
    caps.insertLine = stringCapability("il1");
    caps.deleteLine = stringCapability("dl1");
    chooseScrollUpAtBottom(caps);
}

void readAttributes(TerminalCapabilities& caps) {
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
    chooseAttributesOff(caps);
}

// Without clear: home and clear to the end, or else row by row. A clear
// that does not name the move home gets one: some entries count on the
// terminal homing by itself, which not every terminal of that name does.
TerminalRefusal chooseClear(TerminalCapabilities& caps) {
    const std::string home = expand(caps.cursorAddress, 0, 0);
    if (caps.clearScreen.empty() && !caps.clearToScreenEnd.empty())
        caps.clearScreen = home + caps.clearToScreenEnd;
    if (const std::string cursorHome = stringCapability("home"); !caps.clearScreen.empty() &&
        caps.clearScreen.find(home) == std::string::npos &&
        (cursorHome.empty() || caps.clearScreen.find(cursorHome) == std::string::npos))
        caps.clearScreen += home;
    if (caps.clearScreen.empty() && caps.clearToLineEnd.empty())
        return TerminalRefusal::CannotClear;
    return TerminalRefusal::None;
}

// A mode is begun only where it can be ended. A mode's string that is also
// a clearing one (dg211's cnorm is its clear, a form feed) is not sent: it
// would wipe the screen each time the mode is set.
void readModesAndBell(TerminalCapabilities& caps) {
    const std::string clearings[] = {stringCapability("clear"), caps.clearScreen, caps.clearToScreenEnd,
                                     caps.clearToLineEnd};
    auto withoutClearing = [&clearings](std::string mode) {
        return std::find(std::begin(clearings), std::end(clearings), mode) != std::end(clearings) ? std::string{}
                                                                                                 : mode;
    };
    caps.cursorNormal = withoutClearing(caps.cursorNormal);
    caps.cursorInvisible = withoutClearing(caps.cursorInvisible);
    caps.keypadOff = withoutClearing(stringCapability("rmkx"));
    if (!caps.keypadOff.empty())
        caps.keypadOn = withoutClearing(stringCapability("smkx"));
    if (caps.cursorNormal.empty())
        caps.cursorInvisible.clear();
    caps.bell = stringCapability("bel");
}

} // namespace

TerminalRefusal loadTerminalCapabilities(int outputFd, TerminalCapabilities& caps) {
    if (const TerminalRefusal refusal = setUpEntry(std::getenv("TERM"), outputFd); refusal != TerminalRefusal::None)
        return refusal;
    caps.cursorAddress = parameterCapability("cup");
    if (!caps.cursorAddress.present())
        return TerminalRefusal::CannotPlaceCursor;
    readFlagsAndColours(caps);
    readMovesAndErases(caps);
    readAttributes(caps);
    if (const TerminalRefusal refusal = chooseClear(caps); refusal != TerminalRefusal::None)
        return refusal;
    readModesAndBell(caps);
    return TerminalRefusal::None;
}

std::vector<std::pair<std::string, std::string>> entryKeyStrings() {
    std::vector<std::pair<std::string, std::string>> keys;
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
