// Decodes the terminal's key bytes into PC key codes. It tries the entry's
// own key strings first, then the CSI and SS3 forms, Esc and Alt, and the
// characters in UTF-8 or a single-byte codeset. Nothing here reads the
// terminal or the clock, so the tests feed it bytes alone.
#include "platform/terminal/key_decoder.h"

#include "platform/terminal/cp437.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

namespace qx {

namespace {

constexpr unsigned char Esc = 0x1B;
constexpr std::size_t LongestSequence = 32; // beyond this it is junk, not a key

constexpr KeyCode other() { return extendedKey(scan_code::OtherKey); }

// F1-F12 by the number of the "CSI n ~" form.
KeyCode tildeKey(int number) {
    switch (number) {
    case 1:
    case 7:
        return extendedKey(keys::Home);
    case 2:
        return extendedKey(scan_code::Insert);
    case 3:
        return extendedKey(scan_code::Delete);
    case 4:
    case 8:
        return extendedKey(keys::End);
    case 5:
        return extendedKey(keys::PageUp);
    case 6:
        return extendedKey(keys::PageDown);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
        return extendedKey(static_cast<unsigned char>(keys::F1 + number - 11));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
        return extendedKey(static_cast<unsigned char>(keys::F1 + 5 + number - 17));
    case 23:
        return extendedKey(scan_code::F11);
    case 24:
        return extendedKey(scan_code::F12);
    default:
        return other();
    }
}

// The keys whose sequences end in a letter, in CSI and SS3 form alike.
KeyCode letterKey(unsigned char final) {
    switch (final) {
    case 'A':
        return extendedKey(keys::Up);
    case 'B':
        return extendedKey(keys::Down);
    case 'C':
        return extendedKey(scan_code::Right);
    case 'D':
        return extendedKey(scan_code::Left);
    case 'H':
        return extendedKey(keys::Home);
    case 'F':
        return extendedKey(keys::End);
    case 'Z':
        return extendedKey(scan_code::ShiftTab);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
        return extendedKey(static_cast<unsigned char>(keys::F1 + final - 'P'));
    default:
        return other();
    }
}

// The numeric keypad in application mode (SS3 forms): digits and signs as typed.
KeyCode keypadKey(unsigned char final) {
    if (final >= 'p' && final <= 'y')
        return plainKey(static_cast<unsigned char>('0' + final - 'p'));
    switch (final) {
    case 'M':
        return plainKey(keys::Enter);
    case 'j':
        return plainKey('*');
    case 'k':
        return plainKey('+');
    case 'l':
        return plainKey(',');
    case 'm':
        return plainKey('-');
    case 'n':
        return plainKey('.');
    case 'o':
        return plainKey('/');
    case 'X':
        return plainKey('=');
    default:
        return letterKey(final);
    }
}

struct Parameters {
    std::array<int, 4> values{};
    int count = 0;
    bool odd = false; // private markers or intermediates: not a key we know
};

Parameters parseParameters(std::string_view text) {
    Parameters p;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != ';')
            continue;
        std::string_view field = text.substr(start, i - start);
        int value = 0;
        if (!field.empty()) {
            auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
            if (error != std::errc{} || end != field.data() + field.size())
                p.odd = true;
        }
        if (p.count < static_cast<int>(p.values.size()))
            p.values[static_cast<std::size_t>(p.count++)] = value;
        else
            p.odd = true;
        start = i + 1;
    }
    return p;
}

// A modifier parameter other than none (1) makes it a key the PC screens do not know.
bool modified(const Parameters& p, int index) {
    return p.count > index && p.values[static_cast<std::size_t>(index)] > 1;
}

// The Linux console's F1-F5: ESC [ [ A to ESC [ [ E.
DecodedKey decodeConsoleFunctionKey(std::string_view bytes, InputState state) {
    if (bytes.size() == 3)
        return state == InputState::Paused ? DecodedKey{other(), 3} : DecodedKey{NoKeyCode, 0};
    unsigned char final = static_cast<unsigned char>(bytes[3]);
    if (final >= 'A' && final <= 'E')
        return {extendedKey(static_cast<unsigned char>(keys::F1 + final - 'A')), 4};
    return {other(), 4};
}

// The key of a whole sequence: its parameter text and its final byte.
KeyCode sequenceKey(bool ss3, std::string_view parameterText, unsigned char final) {
    Parameters p = parseParameters(parameterText);
    bool privateMarker = !parameterText.empty() && (parameterText[0] < '0' || parameterText[0] > ';');
    if (p.odd || privateMarker)
        return other();
    if (ss3)
        return modified(p, 0) || modified(p, 1) ? other() : keypadKey(final);
    if (final == '~')
        return modified(p, 1) ? other() : tildeKey(p.values[0]);
    // "CSI 1;5A" is Ctrl-Up and the like.
    if (modified(p, 1) || (p.count == 1 && p.values[0] > 1))
        return other();
    return letterKey(final);
}

// After ESC [ or ESC O: parameter bytes, intermediate bytes, one final byte.
// No sequence is longer than LongestSequence: one whose final byte has not
// come by then is junk, a wrong key of that many bytes, and what follows is
// read afresh. The rule holds whether the bytes came in one read or in
// pieces, so the keys do not depend on where a read cut them.
DecodedKey decodeSequence(std::string_view bytes, InputState state) {
    const bool ss3 = bytes[1] == 'O';
    if (!ss3 && bytes.size() > 2 && bytes[2] == '[')
        return decodeConsoleFunctionKey(bytes, state);
    const std::size_t limit = std::min(bytes.size(), LongestSequence);
    std::size_t i = 2;
    while (i < limit && static_cast<unsigned char>(bytes[i]) >= 0x30 &&
           static_cast<unsigned char>(bytes[i]) <= 0x3F)
        ++i;
    const std::size_t parametersEnd = i;
    while (i < limit && static_cast<unsigned char>(bytes[i]) >= 0x20 &&
           static_cast<unsigned char>(bytes[i]) <= 0x2F)
        ++i;
    if (i == LongestSequence)
        return {other(), i}; // too long to be a key
    if (i >= bytes.size()) {
        if (state == InputState::MayContinue)
            return {NoKeyCode, 0};
        return {other(), i}; // cut off: a key that was not finished
    }
    unsigned char final = static_cast<unsigned char>(bytes[i]);
    if (final < 0x40 || final > 0x7E)
        return {other(), i}; // broken off by another byte, which is a key of its own
    if (parametersEnd != i)
        return {other(), i + 1}; // intermediate bytes: not a key we know
    return {sequenceKey(ss3, bytes.substr(2, parametersEnd - 2), final), i + 1};
}

// Decodes one UTF-8 character; consumed 0 when it is not complete yet. Bytes
// that are no character (a meta key's 8-bit byte, a character broken off) are
// a wrong key at once, and the byte that broke one off starts afresh.
DecodedKey decodeUtf8(std::string_view bytes, InputState state) {
    unsigned char lead = static_cast<unsigned char>(bytes[0]);
    std::size_t length;
    char32_t value;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return {other(), 1};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= bytes.size())
            return state == InputState::Paused ? DecodedKey{other(), i} : DecodedKey{NoKeyCode, 0};
        unsigned char next = static_cast<unsigned char>(bytes[i]);
        if ((next & 0xC0) != 0x80)
            return {other(), i};
        value = (value << 6) | (next & 0x3F);
    }
    bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
    if (overlong || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return {other(), length};
    std::optional<unsigned char> byte = unicodeToCp437(value);
    return {byte ? plainKey(*byte) : other(), length};
}

enum class EntryMatch { None, Key, MayContinue };

// The longest entry key at the start of the bytes, or whether the bytes so
// far begin one.
EntryMatch matchEntryKey(std::string_view bytes, const KeyTable& table, DecodedKey& found) {
    EntryMatch match = EntryMatch::None;
    std::size_t longest = 0;
    for (const EntryKey& entry : table.entryKeys) {
        const std::string_view key = entry.bytes;
        if (bytes.size() >= key.size()) {
            if (key.size() > longest && bytes.substr(0, key.size()) == key) {
                longest = key.size();
                found = {entry.key, key.size()};
            }
        } else if (key.substr(0, bytes.size()) == bytes) {
            match = EntryMatch::MayContinue;
        }
    }
    // A key that is whole wins over a longer one that might still come:
    // nothing waits on "Esc A" for an "Esc A B" that the entry might name.
    return longest > 0 ? EntryMatch::Key : match;
}

// Whether an Esc that follows an Esc begins the key that goes with Alt (an
// introducer or a key of the entry follows it, or may still) rather than
// being an Esc key of its own.
bool secondEscBeginsKey(std::string_view rest, InputState state, const KeyTable& table) {
    if (rest.size() == 1)
        return state == InputState::MayContinue; // the next bytes tell
    DecodedKey ignored{NoKeyCode, 0};
    const EntryMatch entry = matchEntryKey(rest, table, ignored);
    return rest[1] == '[' || rest[1] == 'O' || entry == EntryMatch::Key ||
           (entry == EntryMatch::MayContinue && state == InputState::MayContinue);
}

// Esc and a whole key behind it, before the Esc delay passed: Alt and that
// key, as rxvt sends Alt+Up (Esc Esc [ A) and terminals Alt+Enter (Esc CR) or
// Alt and a letter of another script (Esc and its UTF-8 bytes). Alt and a
// printable byte is the PC's Alt key of that byte; Alt and any other key is
// a key that no screen binds. Esc Esc that begins nothing is two Esc keys.
// The key behind the Esc is decoded as any key is; it never comes back here,
// for it is no Esc, or an Esc that begins a sequence or an entry's key.
DecodedKey decodeAltKey(std::string_view bytes, InputState state, const KeyTable& table) {
    const std::string_view rest = bytes.substr(1);
    const unsigned char second = static_cast<unsigned char>(rest[0]);
    if (second == Esc && !secondEscBeginsKey(rest, state, table))
        return {plainKey(keys::Esc), 1};
    const DecodedKey behind = decodeKey(rest, state, table);
    if (behind.consumed == 0)
        return {NoKeyCode, 0}; // the key behind is not whole yet
    if (behind.consumed == 1 && second >= 0x20 && second < 0x7F)
        return {altKey(second), 2};
    return {other(), 1 + behind.consumed};
}

// The PC keyboard's US layout: the scan code of the key that types each
// printable byte from 0x20, with or without Shift.
constexpr std::array<unsigned char, 95> AltScanCodes = {
    // space ! " # $ % & ' ( ) * + , - . /
    57,  120, 40, 122, 123, 124, 126, 40, 128, 129, 127, 131, 51, 130, 52, 53,
    129, 120, 121, 122, 123, 124, 125, 126, 127, 128,                         // 0-9
    39,  39,  51, 131, 52,  53,  121,                                         // : ; < = > ? @
    30,  48,  46, 32,  18,  33,  34,  35,  23,  36,  37,  38,  50,  49,  24,  25,  // A-P
    16,  19,  31, 20,  22,  47,  17,  45,  21,  44,                           // Q-Z
    26,  43,  27, 125, 130, 41,                                               // [ \ ] ^ _ `
    30,  48,  46, 32,  18,  33,  34,  35,  23,  36,  37,  38,  50,  49,  24,  25,  // a-p
    16,  19,  31, 20,  22,  47,  17,  45,  21,  44,                           // q-z
    26,  43,  27, 41,                                                         // { | } ~
};

} // namespace

KeyCode altKey(unsigned char printable) {
    if (printable < 0x20 || printable >= 0x7F)
        return other();
    return extendedKey(AltScanCodes[printable - 0x20]);
}

int escDelayFrom(const char* value) {
    if (value == nullptr || *value == '\0')
        return EscDelayMilliseconds;
    int milliseconds = 0;
    const char* end = value + std::strlen(value);
    auto [stop, error] = std::from_chars(value, end, milliseconds);
    if (error != std::errc{} || stop != end || milliseconds < 0)
        return EscDelayMilliseconds;
    constexpr int Longest = 10'000; // beyond this Esc would seem not to work at all
    return std::min(milliseconds, Longest);
}

DecodedKey decodeKey(std::string_view bytes, InputState state, const KeyTable& table) {
    if (bytes.empty())
        return {NoKeyCode, 0};
    const unsigned char first = static_cast<unsigned char>(bytes[0]);
    DecodedKey found{NoKeyCode, 0};
    switch (matchEntryKey(bytes, table, found)) {
    case EntryMatch::Key:
        return found;
    case EntryMatch::MayContinue:
        if (state == InputState::MayContinue)
            return {NoKeyCode, 0};
        break; // cut off: the bytes are what they are without the entry
    case EntryMatch::None:
        break;
    }
    if (first == Esc) {
        if (bytes.size() == 1)
            return state == InputState::Paused ? DecodedKey{plainKey(keys::Esc), 1}
                                               : DecodedKey{NoKeyCode, 0};
        unsigned char second = static_cast<unsigned char>(bytes[1]);
        if (second == '[' || second == 'O') {
            if (bytes.size() == 2)
                return state == InputState::Paused ? DecodedKey{other(), 2} : DecodedKey{NoKeyCode, 0};
            return decodeSequence(bytes, state);
        }
        return decodeAltKey(bytes, state, table);
    }
    if (first >= 0x80) {
        if (table.encoding == InputEncoding::Utf8)
            return decodeUtf8(bytes, state);
        const char32_t character = table.upperHalf[first - 0x80];
        std::optional<unsigned char> byte =
            character != 0 ? unicodeToCp437(character) : std::optional<unsigned char>{};
        return {byte ? plainKey(*byte) : other(), 1};
    }
    switch (first) {
    case 0:
        return {extendedKey(scan_code::CtrlAt), 1};
    case 127:
        return {plainKey(keys::Backspace), 1}; // the Backspace key of most terminals
    default:
        return {plainKey(first), 1};
    }
}

} // namespace qx
