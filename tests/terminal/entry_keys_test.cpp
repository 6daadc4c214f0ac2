// The terminfo entry's own key strings as keys of the decoder: which are
// kept, and that they win over the common forms and wait for the Esc delay.
#include "platform/terminal/key_decoder.h"

#include "key_bytes.h"
#include "platform/terminal/terminfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qx {
namespace {

using NamedStrings = std::vector<std::pair<std::string, std::string>>;

// Key strings as terminfo entries name them (infocmp -1).
const NamedStrings Vt52 = {
    {"kbs", "\b"},      {"kcub1", "\x1b" "D"}, {"kcud1", "\x1b" "B"}, {"kcuf1", "\x1b" "C"},
    {"kcuu1", "\x1b" "A"}, {"kf1", "\x1bP"},   {"kf2", "\x1bQ"},     {"kf0", "\x1b?y"},
    {"ka1", "\x1b?q"},  {"kc3", "\x1b?n"},
};
const NamedStrings Adm3a = {{"kcub1", "\b"}, {"kcud1", "\n"}, {"kcuf1", "\x0c"}, {"kcuu1", "\x0b"}};
const NamedStrings Wy50 = {{"kbs", "\b"},       {"kcub1", "\b"},   {"kf1", "\x01@\r"},
                           {"khome", "\x1e"},   {"knp", "\x1bK"},  {"kpp", "\x1bJ"}};
// The Hazeltines' cursor keys begin with their lead-in, "~".
const NamedStrings Hmod1 = {{"kcub1", "\b"},      {"kcud1", "~\x0b"}, {"kcuf1", "\x10"},
                            {"kcuu1", "~\x0c"},   {"khome", "~\x12"}};
// SCO's console: F1-F12 as CSI M to CSI X, so its F4 is the CSI form of F1 elsewhere.
const NamedStrings ScoAnsi = {{"kcuu1", "\x1b[A"}, {"kf1", "\x1b[M"}, {"kf4", "\x1b[P"},
                              {"knp", "\x1b[G"},   {"kpp", "\x1b[I"}, {"kdch1", "\x7f"},
                              {"kf42", "\x1b[["}};

KeyTable tableOf(const NamedStrings& named) {
    KeyTable table;
    table.entryKeys = entryKeysOf(named);
    return table;
}

TEST(EntryKeys, TheEntrysOwnKeysComeFirst) {
    struct EntryCase {
        const char* name;
        const NamedStrings& entry;
        std::string bytes;
        std::vector<KeyCode> keys;
    };
    const EntryCase cases[] = {
        {"vt52 Down", Vt52, "\x1b" "B", {extendedKey(keys::Down)}},
        {"vt52 Up, Up", Vt52, "\x1b" "A\x1b" "A", {extendedKey(keys::Up), extendedKey(keys::Up)}},
        {"vt52 Left", Vt52, "\x1b" "D", {extendedKey(scan_code::Left)}},
        {"vt52 F2", Vt52, "\x1bQ", {extendedKey(keys::F1 + 1)}},
        {"vt52 keypad corner", Vt52, "\x1b?q", {plainKey('7')}},
        {"vt52 keypad lower right", Vt52, "\x1b?n", {plainKey('3')}},
        {"vt52 key of no PC meaning: one wrong key", Vt52, "\x1b?y", {Other}},
        {"vt52 common forms still",
         Vt52,
         "\x1b[B\x1bOA",
         {extendedKey(keys::Down), extendedKey(keys::Up)}},
        {"vt52 Alt of an unnamed letter", Vt52, "\x1bx", {altKey('x')}},
        {"vt52 Backspace", Vt52, "\b", {plainKey(keys::Backspace)}},
        {"adm3a Up", Adm3a, "\x0b", {extendedKey(keys::Up)}},
        {"adm3a Down is a line feed", Adm3a, "\n", {extendedKey(keys::Down)}},
        {"adm3a Right", Adm3a, "\x0c", {extendedKey(scan_code::Right)}},
        {"adm3a Left stays Backspace", Adm3a, "\b", {plainKey(keys::Backspace)}},
        {"wy50 F1", Wy50, "\x01@\r", {extendedKey(keys::F1)}},
        {"wy50 Ctrl-A alone", Wy50, "\x01", {plainKey(1)}},
        {"wy50 Ctrl-A and a letter", Wy50, "\x01x", {plainKey(1), plainKey('x')}},
        {"wy50 Home", Wy50, "\x1e", {extendedKey(keys::Home)}},
        {"wy50 PgDn", Wy50, "\x1bK", {extendedKey(keys::PageDown)}},
        {"wy50 PgUp", Wy50, "\x1bJ", {extendedKey(keys::PageUp)}},
        {"scoansi F4 shadows the common F1", ScoAnsi, "\x1b[P", {extendedKey(keys::F1 + 3)}},
        {"scoansi F1", ScoAnsi, "\x1b[M", {extendedKey(keys::F1)}},
        {"scoansi PgDn", ScoAnsi, "\x1b[G", {extendedKey(keys::PageDown)}},
        {"scoansi PgUp", ScoAnsi, "\x1b[I", {extendedKey(keys::PageUp)}},
        {"scoansi Up", ScoAnsi, "\x1b[A", {extendedKey(keys::Up)}},
        {"scoansi DEL stays Backspace", ScoAnsi, "\x7f", {plainKey(keys::Backspace)}},
        {"scoansi key that begins the console's F1", ScoAnsi, "\x1b[[A", {Other, plainKey('A')}},
        {"hmod1 Down", Hmod1, "~\x0b", {extendedKey(keys::Down)}},
        {"hmod1 Up, Home", Hmod1, "~\x0c~\x12", {extendedKey(keys::Up), extendedKey(keys::Home)}},
        {"hmod1 Right", Hmod1, "\x10", {extendedKey(scan_code::Right)}},
        {"hmod1 tilde alone", Hmod1, "~", {plainKey('~')}},
        {"hmod1 tilde and a letter", Hmod1, "~x", {plainKey('~'), plainKey('x')}},
        {"hmod1 Alt+Down", Hmod1, "\x1b~\x0b", {Other}},
        {"hmod1 Alt+tilde", Hmod1, "\x1b~x", {altKey('~'), plainKey('x')}},
        // Without the entry, the same bytes are the common forms.
        {"common F1", {}, "\x1b[P", {extendedKey(keys::F1)}},
        {"common Esc B is Alt+B", {}, "\x1b" "B", {altKey('B')}},
        {"common tilde", {}, "~\x0b", {plainKey('~'), plainKey(0x0b)}},
        // Alt and a key the entry names is one wrong key, never Esc and that key.
        {"vt52 Alt+Down", Vt52, "\x1b\x1b" "B", {Other}},
        {"vt52 Esc, then Alt+x", Vt52, "\x1b\x1bx", {plainKey(keys::Esc), altKey('x')}},
        {"adm3a Alt+Down", Adm3a, "\x1b\n", {Other}},
        {"wy50 Alt+F1", Wy50, "\x1b\x01@\r", {Other}},
    };
    for (const EntryCase& c : cases)
        EXPECT_EQ(decodeAll(c.bytes, tableOf(c.entry)), c.keys) << c.name;
}

// The key strings as the terminfo database has them: VT52's arrows are Esc
// and a letter. (One entry only: each load of an entry keeps its memory for
// the life of the process, as the program loads one.)
TEST(EntryKeys, TheKeysOfTheRealVt52Entry) {
    const char* saved = std::getenv("TERM");
    const std::string before = saved ? saved : "";
    ::setenv("TERM", "vt52", 1);
    const int fd = ::open("/dev/null", O_WRONLY);
    TerminalCapabilities capabilities;
    const TerminalRefusal refusal = loadTerminalCapabilities(fd, capabilities);
    ::close(fd);
    if (saved)
        ::setenv("TERM", before.c_str(), 1);
    else
        ::unsetenv("TERM");
    ASSERT_EQ(refusal, TerminalRefusal::None) << "vt52 is not in the terminfo database";
    KeyTable table;
    table.entryKeys = entryKeysOf(entryKeyStrings());
    EXPECT_EQ(decodeAll("\x1b" "B\x1b" "A\x1b" "D\x1bx", table),
              (std::vector<KeyCode>{extendedKey(keys::Down), extendedKey(keys::Up),
                                    extendedKey(scan_code::Left), altKey('x')}));
}

TEST(EntryKeys, ThePrefixOfAnEntryKeyWaitsForTheEscDelay) {
    const KeyTable vt52 = tableOf(Vt52);
    const KeyTable wy50 = tableOf(Wy50);
    const KeyTable hmod1 = tableOf(Hmod1);
    struct WaitCase {
        const KeyTable& table;
        std::string bytes;
        KeyCode afterThePause;
        std::size_t consumed;
    };
    const WaitCase cases[] = {
        {vt52, "\x1b?", altKey('?'), 2},
        {vt52, "\x1b", plainKey(keys::Esc), 1},
        {wy50, "\x01", plainKey(1), 1},
        {wy50, "\x01@", plainKey(1), 1},
        {hmod1, "~", plainKey('~'), 1},
        {vt52, "\x1b\x1b?", plainKey(keys::Esc), 1},
    };
    for (const WaitCase& c : cases) {
        EXPECT_EQ(decodeKey(c.bytes, InputState::MayContinue, c.table).consumed, 0u)
            << c.bytes.substr(1);
        DecodedKey paused = decodeKey(c.bytes, InputState::Paused, c.table);
        EXPECT_EQ(paused.key, c.afterThePause) << c.bytes.substr(1);
        EXPECT_EQ(paused.consumed, c.consumed) << c.bytes.substr(1);
    }
}

TEST(EntryKeys, EntryKeysThatWouldTakeAPlainKeyAreLeftOut) {
    const NamedStrings named = {
        {"kcub1", "\b"},   {"kdch1", "\x7f"}, {"kent", "\r"},    {"kf5", "\x1b"},
        {"kf6", "x"},      {"kf7", ""},       {"kmous", "\x1b[<"}, {"kcuu1", "\x1b[A"},
        {"kf1", "\x1b[A"}, {"kf9", "\x1bOX"},  {"kxyz", "\x1bq"},   {"kf8", "~"},
    };
    const std::vector<EntryKey> keys = entryKeysOf(named);
    ASSERT_EQ(keys.size(), 3u);
    // A string named twice keeps the first name's key; an unknown name is a key of its own.
    EXPECT_EQ(keys[0].bytes, "\x1b[A");
    EXPECT_EQ(keys[0].key, extendedKey(keys::Up));
    EXPECT_EQ(keys[1].bytes, "\x1bOX");
    EXPECT_EQ(keys[1].key, extendedKey(keys::F1 + 8));
    EXPECT_EQ(keys[2].bytes, "\x1bq");
    EXPECT_EQ(keys[2].key, Other);
    // The mouse's prefix is not a key: a mouse report is swallowed whole.
    EXPECT_EQ(decodeAll("\x1b[<0;3;4M", tableOf(named)), std::vector<KeyCode>{Other});
}

} // namespace
} // namespace qx
