#include "platform/posix/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qx {
namespace {

constexpr KeyCode Other = extendedKey(scan_code::OtherKey);

// Decodes all the bytes as they would arrive in one read followed by a pause.
std::vector<KeyCode> decodeAll(std::string bytes, InputEncoding encoding = InputEncoding::Utf8) {
    std::vector<KeyCode> keys;
    while (!bytes.empty()) {
        DecodedKey decoded = decodeKey(bytes, InputState::MayContinue, encoding);
        if (decoded.consumed == 0)
            decoded = decodeKey(bytes, InputState::Paused, encoding);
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
        // An Esc that begins no sequence is the Esc key; what follows is keys of its own.
        {"Esc Esc", "\x1b\x1b", {plainKey(keys::Esc), plainKey(keys::Esc)}},
        {"Esc and a letter", "\x1bx", {plainKey(keys::Esc), plainKey('x')}},
        {"Esc and Enter", "\x1b\r", {plainKey(keys::Esc), plainKey(keys::Enter)}},
        {"Esc and e acute", "\x1b\xc3\xa9", {plainKey(keys::Esc), plainKey(0x82)}},
        {"Esc before an arrow", "\x1b\x1b[A", {plainKey(keys::Esc), extendedKey(keys::Up)}},
        {"three Escs", "\x1b\x1b\x1b", {plainKey(keys::Esc), plainKey(keys::Esc), plainKey(keys::Esc)}},
        // Broken UTF-8 is dropped; the byte after it counts again.
        {"lone continuation", "\x80", {}},
        {"cut-off character", "\xc3", {}},
        {"interrupted character", "\xe2\x82x", {plainKey('x')}},
        {"overlong slash", "\xc0\xaf", {}},
        {"surrogate", "\xed\xa0\x80", {}},
        // Several keys in one read.
        {"two arrows", "\x1b[A\x1bOB", {extendedKey(keys::Up), extendedKey(keys::Down)}},
        {"sequence broken by Esc", "\x1b[1\x1b[B", {Other, extendedKey(keys::Down)}},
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
    // An Esc followed by a byte that begins no sequence needs no wait.
    for (std::string bytes : {"\x1b\x1b", "\x1bx", "\x1b\xc3"}) {
        DecodedKey decoded = decodeKey(bytes, InputState::MayContinue);
        EXPECT_EQ(decoded.key, plainKey(keys::Esc)) << bytes.substr(1);
        EXPECT_EQ(decoded.consumed, 1u) << bytes.substr(1);
    }
}

TEST(KeyDecoder, AnEscBeforeAnyByteButAnIntroducerIsTheEscKeyAndTheRestDecodesAlone) {
    // Every two- and three-byte tail after Esc: at least one key; after Esc [
    // or Esc O never the Esc key first; after any other byte the Esc key and
    // then exactly the keys of the tail on its own.
    for (int a = 0; a < 256; ++a) {
        for (int b : {-1, 0, int('A'), int('~'), 0x1b, 0x80, 0xff}) {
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
            std::vector<KeyCode> expected{plainKey(keys::Esc)};
            for (KeyCode key : decodeAll(bytes.substr(1)))
                expected.push_back(key);
            EXPECT_EQ(keys, expected) << a << " " << b;
        }
    }
}

TEST(KeyDecoder, Latin1InputWhereTheLocaleIsNotUtf8) {
    EXPECT_EQ(decodeAll("\xe9", InputEncoding::Latin1), std::vector<KeyCode>{plainKey(0x82)});
    EXPECT_EQ(decodeAll("\xa3", InputEncoding::Latin1), std::vector<KeyCode>{plainKey(0x9C)});
}

} // namespace
} // namespace qx
