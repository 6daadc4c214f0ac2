#include "platform/terminal/key_decoder.h"

#include "platform/terminal/terminfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qx {
namespace {

constexpr KeyCode Other = extendedKey(scan_code::OtherKey);

// Decodes all the bytes as they would arrive in one read followed by a pause.
std::vector<KeyCode> decodeAll(std::string bytes, const KeyTable& table = {}) {
    std::vector<KeyCode> keys;
    while (!bytes.empty()) {
        DecodedKey decoded = decodeKey(bytes, InputState::MayContinue, table);
        if (decoded.consumed == 0)
            decoded = decodeKey(bytes, InputState::Paused, table);
        EXPECT_GT(decoded.consumed, 0u);
        if (decoded.consumed == 0)
            break;
        if (decoded.key != NoKeyCode)
            keys.push_back(decoded.key);
        bytes.erase(0, decoded.consumed);
    }
    return keys;
}

struct Case {
    const char* name;
    std::string bytes;
    std::vector<KeyCode> keys;
};

TEST(KeyDecoder, TerminalBytesBecomePcKeys) {
    const Case cases[] = {
        // The six cursor keys in CSI, SS3 and VT forms.
        {"Up CSI", "\x1b[A", {extendedKey(keys::Up)}},
        {"Up SS3", "\x1bOA", {extendedKey(keys::Up)}},
        {"Down CSI", "\x1b[B", {extendedKey(keys::Down)}},
        {"Down SS3", "\x1bOB", {extendedKey(keys::Down)}},
        {"Home CSI", "\x1b[H", {extendedKey(keys::Home)}},
        {"Home SS3", "\x1bOH", {extendedKey(keys::Home)}},
        {"Home VT", "\x1b[1~", {extendedKey(keys::Home)}},
        {"Home rxvt", "\x1b[7~", {extendedKey(keys::Home)}},
        {"End CSI", "\x1b[F", {extendedKey(keys::End)}},
        {"End SS3", "\x1bOF", {extendedKey(keys::End)}},
        {"End VT", "\x1b[4~", {extendedKey(keys::End)}},
        {"End rxvt", "\x1b[8~", {extendedKey(keys::End)}},
        {"PgUp", "\x1b[5~", {extendedKey(keys::PageUp)}},
        {"PgDn", "\x1b[6~", {extendedKey(keys::PageDown)}},
        // Other special keys: their PC codes, none of the six.
        {"Left", "\x1b[D", {extendedKey(scan_code::Left)}},
        {"Right SS3", "\x1bOC", {extendedKey(scan_code::Right)}},
        {"Insert", "\x1b[2~", {extendedKey(scan_code::Insert)}},
        {"Delete", "\x1b[3~", {extendedKey(scan_code::Delete)}},
        {"Shift-Tab", "\x1b[Z", {extendedKey(scan_code::ShiftTab)}},
        {"F11", "\x1b[23~", {extendedKey(scan_code::F11)}},
        // F1-F10 as NUL + 59-68.
        {"F1 SS3", "\x1bOP", {extendedKey(59)}},
        {"F4 SS3", "\x1bOS", {extendedKey(62)}},
        {"F1 VT", "\x1b[11~", {extendedKey(59)}},
        {"F5", "\x1b[15~", {extendedKey(63)}},
        {"F6", "\x1b[17~", {extendedKey(64)}},
        {"F10", "\x1b[21~", {extendedKey(68)}},
        {"F1 Linux console", "\x1b[[A", {extendedKey(59)}},
        {"F5 Linux console", "\x1b[[E", {extendedKey(63)}},
        // The numeric keypad in application mode: digits as digits.
        {"keypad 8", "\x1bOx", {plainKey('8')}},
        {"keypad 2", "\x1bOr", {plainKey('2')}},
        {"keypad 0", "\x1bOp", {plainKey('0')}},
        {"keypad Enter", "\x1bOM", {plainKey(keys::Enter)}},
        {"keypad minus", "\x1bOm", {plainKey('-')}},
        // Plain keys.
        {"letter", "m", {plainKey('m')}},
        {"Enter", "\r", {plainKey(keys::Enter)}},
        {"Backspace as DEL", "\x7f", {plainKey(keys::Backspace)}},
        {"Backspace as BS", "\b", {plainKey(keys::Backspace)}},
        {"Ctrl-C is a key", "\x03", {plainKey(3)}},
        {"Ctrl-Space", std::string(1, '\0'), {extendedKey(scan_code::CtrlAt)}},
        {"Esc alone", "\x1b", {plainKey(keys::Esc)}},
        // UTF-8 becomes the CP437 byte where there is one.
        {"e acute", "\xc3\xa9", {plainKey(0x82)}},
        {"pound sign", "\xc2\xa3", {plainKey(0x9C)}},
        {"box corner", "\xe2\x94\x8c", {plainKey(0xDA)}},
        {"euro: none in CP437", "\xe2\x82\xac", {Other}},
        {"emoji", "\xf0\x9f\x98\x80", {Other}},
        // Sequences the PC screens do not know: wrong keys, never Esc.
        {"Ctrl-Up", "\x1b[1;5A", {Other}},
        {"Shift-F1", "\x1b[1;2P", {Other}},
        {"unknown tilde", "\x1b[99~", {Other}},
        {"private CSI", "\x1b[?1;2c", {Other}},
        {"SGR mouse", "\x1b[<0;3;4M", {Other}},
        {"cut-off CSI", "\x1b[", {Other}},
        {"cut-off SS3", "\x1bO", {Other}},
        {"cut-off parameters", "\x1b[1;5", {Other}},
        // An Esc before an Esc that begins nothing is the Esc key; what follows is keys of its own.
        {"Esc Esc", "\x1b\x1b", {plainKey(keys::Esc), plainKey(keys::Esc)}},
        // Esc and a printable byte together are Alt and that key.
        {"Alt+M", "\x1bm", {extendedKey(50)}},
        {"Alt+Shift+M", "\x1bM", {extendedKey(50)}},
        {"Alt+1", "\x1b" "1", {extendedKey(120)}},
        {"Alt+Space", "\x1b ", {extendedKey(57)}},
        {"Alt+x, then a letter", "\x1bxq", {extendedKey(45), plainKey('q')}},
        {"Esc, then Alt+M", "\x1b\x1bm", {plainKey(keys::Esc), extendedKey(50)}},
        // Esc and any other whole key together are one wrong key, never Esc.
        {"Alt+Enter", "\x1b\r", {Other}},
        {"Alt+Backspace", "\x1b\x7f", {Other}},
        {"Alt+Tab", "\x1b\t", {Other}},
        {"Alt+e acute", "\x1b\xc3\xa9", {Other}},
        {"Alt+euro", "\x1b\xe2\x82\xac", {Other}},
        {"Alt+Up from rxvt", "\x1b\x1b[A", {Other}},
        {"Alt+Up SS3", "\x1b\x1bOA", {Other}},
        {"Alt+F1 from rxvt", "\x1b\x1b[11~", {Other}},
        {"Alt+Up, then a letter", "\x1b\x1b[Aq", {Other, plainKey('q')}},
        {"Esc, then Alt+Up", "\x1b\x1b\x1b[A", {plainKey(keys::Esc), Other}},
        {"Alt and a cut-off sequence", "\x1b\x1b[", {Other}},
        {"three Escs",
         "\x1b\x1b\x1b",
         {plainKey(keys::Esc), plainKey(keys::Esc), plainKey(keys::Esc)}},
        // Bytes that are no UTF-8 character (a meta key's 8-bit byte, a
        // character broken off) are a wrong key; the byte after them counts again.
        {"meta byte of Alt+m", "\xed", {Other}},
        {"meta byte of Alt+A", "\xc1", {Other}},
        {"meta byte, then a letter", "\xedx", {Other, plainKey('x')}},
        {"two meta bytes", "\xe1\xe2", {Other, Other}},
        {"lone continuation", "\x80", {Other}},
        {"cut-off character", "\xc3", {Other}},
        {"interrupted character", "\xe2\x82x", {Other, plainKey('x')}},
        {"overlong slash", "\xc0\xaf", {Other, Other}},
        {"surrogate", "\xed\xa0\x80", {Other}},
        // Several keys in one read.
        {"two arrows", "\x1b[A\x1bOB", {extendedKey(keys::Up), extendedKey(keys::Down)}},
        {"sequence broken by Esc", "\x1b[1\x1b[B", {Other, extendedKey(keys::Down)}},
        // A sequence ends at 32 bytes: the longest a key may be, padded with zeros...
        {"32-byte Home", "\x1b[" + std::string(28, '0') + "1~", {extendedKey(keys::Home)}},
        // ...and one byte more is junk of 32 bytes, then a key of its own.
        {"33-byte junk", "\x1b[" + std::string(29, '0') + "1~", {Other, plainKey('~')}},
        {"text and Enter", "ab\r", {plainKey('a'), plainKey('b'), plainKey(keys::Enter)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeAll(c.bytes), c.keys) << c.name;
}

TEST(KeyDecoder, AnIncompleteSequenceWaitsForTheEscDelay) {
    for (std::string prefix : {"\x1b", "\x1b[", "\x1bO", "\x1b[1;", "\x1b[[", "\xe2\x82"}) {
        DecodedKey waiting = decodeKey(prefix, InputState::MayContinue);
        EXPECT_EQ(waiting.consumed, 0u) << prefix.substr(1);
        DecodedKey paused = decodeKey(prefix, InputState::Paused);
        EXPECT_EQ(paused.consumed, prefix.size()) << prefix.substr(1);
        EXPECT_NE(paused.key, extendedKey(keys::Up));
    }
    // Only a lone Esc with nothing behind it is the Esc key after the delay;
    // a cut-off introducer is a wrong key.
    EXPECT_EQ(decodeKey("\x1b", InputState::Paused).key, plainKey(keys::Esc));
    EXPECT_EQ(decodeKey("\x1b[", InputState::Paused).key, Other);
    EXPECT_EQ(decodeKey("\x1bO", InputState::Paused).key, Other);
    // The rest of a sequence that arrives in a later read still makes one key.
    EXPECT_EQ(decodeKey("\x1b[B", InputState::MayContinue).key, extendedKey(keys::Down));
    EXPECT_EQ(decodeKey("\x1b[B", InputState::MayContinue).consumed, 3u);
    struct Step {
        std::string bytes;
        KeyCode key;
        std::size_t consumed;
    };
    // Esc Esc may be the start of rxvt's Alt+Up, Esc and a lead byte the start
    // of Alt and a character, a lone lead byte the start of a character: each
    // waits, and after the delay is what it is so far.
    const Step waiting[] = {
        {"\x1b\x1b", plainKey(keys::Esc), 1}, // the second Esc then waits on its own
        {"\x1b\x1b[", Other, 3},
        {"\x1b\x1b[1;", Other, 5},
        {"\x1b\xc3", Other, 2},
        {"\xed", Other, 1},
    };
    for (const Step& c : waiting) {
        EXPECT_EQ(decodeKey(c.bytes, InputState::MayContinue).consumed, 0u) << c.bytes.substr(1);
        DecodedKey paused = decodeKey(c.bytes, InputState::Paused);
        EXPECT_EQ(paused.key, c.key) << c.bytes.substr(1);
        EXPECT_EQ(paused.consumed, c.consumed) << c.bytes.substr(1);
    }
    // Esc and a whole key, or an Esc before an Esc that begins nothing, need no wait.
    const Step atOnce[] = {
        {"\x1bx", altKey('x'), 2},
        {"\x1b\r", Other, 2},
        {"\x1b\xc3\xa9", Other, 3},
        {"\x1b\x1b[A", Other, 4},
        {"\x1b\x1bx", plainKey(keys::Esc), 1},
        {"\x1b\x1b\r", plainKey(keys::Esc), 1},
        {"\xedx", Other, 1},
    };
    for (const Step& c : atOnce) {
        DecodedKey decoded = decodeKey(c.bytes, InputState::MayContinue);
        EXPECT_EQ(decoded.key, c.key) << c.bytes.substr(1);
        EXPECT_EQ(decoded.consumed, c.consumed) << c.bytes.substr(1);
    }
}

// Decodes the bytes as they would arrive one at a time, the Esc delay
// passing only after the last.
std::vector<KeyCode> decodeByteByByte(std::string_view bytes) {
    std::vector<KeyCode> keys;
    std::string buffer;
    auto decodeWaiting = [&](InputState state) {
        while (!buffer.empty()) {
            DecodedKey decoded = decodeKey(buffer, state);
            if (decoded.consumed == 0)
                return;
            if (decoded.key != NoKeyCode)
                keys.push_back(decoded.key);
            buffer.erase(0, decoded.consumed);
        }
    };
    for (char byte : bytes) {
        buffer += byte;
        decodeWaiting(InputState::MayContinue);
    }
    decodeWaiting(InputState::Paused);
    EXPECT_TRUE(buffer.empty());
    return keys;
}

TEST(KeyDecoder, ASequenceTooLongToBeAKeyGivesTheSameKeysWholeOrInPieces) {
    const KeyCode one = plainKey('1');
    const Case cases[] = {
        {"CSI", "\x1b[" + std::string(35, '1') + "A", {Other, one, one, one, one, one, plainKey('A')}},
        {"SS3", "\x1bO" + std::string(30, ';') + "1B", {Other, one, plainKey('B')}},
        {"cut off", "\x1b[" + std::string(31, '2'), {Other, plainKey('2')}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeAll(c.bytes), c.keys) << c.name;
        EXPECT_EQ(decodeByteByByte(c.bytes), c.keys) << c.name;
    }
}

TEST(KeyDecoder, AltKeysAreNoneOfTheKeysTheScreensBind) {
    // The six movements, F1-F10, and the keyboard's request to end.
    std::vector<unsigned char> bound{keys::Home, keys::Up,   keys::PageUp, keys::End,
                                     keys::Down, keys::PageDown, EndProgramRequest.second};
    for (unsigned char f = keys::F1; f < keys::F1 + 10; ++f)
        bound.push_back(f);
    for (int byte = 0x20; byte < 0x7F; ++byte) {
        const KeyCode alt = altKey(static_cast<unsigned char>(byte));
        EXPECT_EQ(alt.first, 0) << byte;
        EXPECT_NE(alt.second, 0) << byte;
        EXPECT_EQ(std::count(bound.begin(), bound.end(), alt.second), 0) << byte;
        EXPECT_NE(alt, extendedKey(scan_code::OtherKey)) << byte;
    }
    // Letters by their key, whatever the case; digits 120-129 as on the PC.
    for (char letter = 'a'; letter <= 'z'; ++letter)
        EXPECT_EQ(altKey(static_cast<unsigned char>(letter)),
                  altKey(static_cast<unsigned char>(letter - 32)));
    EXPECT_EQ(altKey('q'), extendedKey(16));
    EXPECT_EQ(altKey('z'), extendedKey(44));
    EXPECT_EQ(altKey('0'), extendedKey(129));
    EXPECT_EQ(altKey('9'), extendedKey(128));
}

TEST(KeyDecoder, AnEscBeforeAWholeKeyIsOneAltKeyAndBeforeALoneEscTheEscKey) {
    // Every two- and three-byte tail after Esc: after Esc [ or Esc O never the
    // Esc key first; after an Esc that begins nothing the Esc key, then
    // exactly the keys of the tail on its own; after any other byte one Alt
    // key in place of the tail's first key (Alt and the byte where that key is
    // a printable byte, else a wrong key), then the rest of the tail's keys.
    for (int a = 0; a < 256; ++a) {
        for (int b : {-1, 0, int('A'), int('~'), 0x1b, 0x80, 0xa9, 0xff}) {
            std::string bytes = "\x1b";
            bytes += static_cast<char>(a);
            if (b >= 0)
                bytes += static_cast<char>(b);
            std::vector<KeyCode> keys = decodeAll(bytes);
            ASSERT_FALSE(keys.empty()) << a << " " << b;
            if (a == '[' || a == 'O') {
                EXPECT_NE(keys.front(), plainKey(keys::Esc)) << a << " " << b;
                continue;
            }
            std::vector<KeyCode> expected = decodeAll(bytes.substr(1));
            ASSERT_FALSE(expected.empty()) << a << " " << b;
            if (a == 0x1b) {
                expected.insert(expected.begin(), plainKey(keys::Esc));
            } else {
                const bool printable = a >= 0x20 && a < 0x7F;
                expected.front() = printable ? altKey(static_cast<unsigned char>(a)) : Other;
            }
            EXPECT_EQ(keys, expected) << a << " " << b;
        }
    }
}

TEST(KeyDecoder, SingleByteInputWhereTheLocaleIsNotUtf8) {
    KeyTable latin1;
    latin1.encoding = InputEncoding::SingleByte;
    EXPECT_EQ(decodeAll("\xe9", latin1), std::vector<KeyCode>{plainKey(0x82)});
    EXPECT_EQ(decodeAll("\xa3", latin1), std::vector<KeyCode>{plainKey(0x9C)});
    EXPECT_EQ(decodeAll("\xb0", latin1), std::vector<KeyCode>{plainKey(0xF8)}); // degree sign
    // Another codeset's byte is its own character: Cyrillic A has no CP437 byte.
    KeyTable cyrillic = latin1;
    cyrillic.upperHalf[0xB0 - 0x80] = U'\u0410';
    cyrillic.upperHalf[0xFF - 0x80] = 0; // no character at all
    EXPECT_EQ(decodeAll("\xb0\xff", cyrillic), (std::vector<KeyCode>{Other, Other}));
}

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

TEST(KeyDecoder, TheEntrysOwnKeysComeFirst) {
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
TEST(KeyDecoder, TheKeysOfTheRealVt52Entry) {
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

TEST(KeyDecoder, ThePrefixOfAnEntryKeyWaitsForTheEscDelay) {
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

TEST(KeyDecoder, EntryKeysThatWouldTakeAPlainKeyAreLeftOut) {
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

TEST(KeyDecoder, TheEscDelayFromEscdelay) {
    struct DelayCase {
        const char* value;
        int milliseconds;
    };
    const DelayCase cases[] = {
        {nullptr, 50}, {"", 50},  {"25", 25},  {"0", 0},           {"200", 200},
        {"-5", 50},    {"1x", 50}, {"fast", 50}, {"99999", 10'000}, {"99999999999", 50},
    };
    for (const DelayCase& c : cases)
        EXPECT_EQ(escDelayFrom(c.value), c.milliseconds) << (c.value ? c.value : "unset");
}

} // namespace
} // namespace qx
