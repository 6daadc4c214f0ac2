#include "platform/posix/key_decoder.h"

#include "platform/posix/cp437.h"

#include <array>
#include <charconv>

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

// After ESC [ or ESC O: parameter bytes, intermediate bytes, one final byte.
DecodedKey decodeSequence(std::string_view bytes, InputState state) {
    const bool ss3 = bytes[1] == 'O';
    std::size_t i = 2;
    // The Linux console's F1-F5: ESC [ [ A to ESC [ [ E.
    if (!ss3 && bytes.size() > 2 && bytes[2] == '[') {
        if (bytes.size() == 3)
            return state == InputState::Paused ? DecodedKey{other(), 3} : DecodedKey{NoKeyCode, 0};
        unsigned char final = static_cast<unsigned char>(bytes[3]);
        if (final >= 'A' && final <= 'E')
            return {extendedKey(static_cast<unsigned char>(keys::F1 + final - 'A')), 4};
        return {other(), 4};
    }
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) >= 0x30 &&
           static_cast<unsigned char>(bytes[i]) <= 0x3F)
        ++i;
    std::size_t parametersEnd = i;
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) >= 0x20 &&
           static_cast<unsigned char>(bytes[i]) <= 0x2F)
        ++i;
    if (i >= bytes.size()) {
        if (state == InputState::MayContinue && i < LongestSequence)
            return {NoKeyCode, 0};
        return {other(), i}; // cut off: a key that was not finished
    }
    unsigned char final = static_cast<unsigned char>(bytes[i]);
    if (final < 0x40 || final > 0x7E)
        return {other(), i}; // broken off by another byte, which is a key of its own
    const std::size_t length = i + 1;
    std::string_view parameterText = bytes.substr(2, parametersEnd - 2);
    Parameters p = parseParameters(parameterText);
    bool privateMarker = !parameterText.empty() && (parameterText[0] < '0' || parameterText[0] > ';');
    if (p.odd || privateMarker || parametersEnd != i)
        return {other(), length};
    if (ss3)
        return {modified(p, 0) || modified(p, 1) ? other() : keypadKey(final), length};
    if (final == '~')
        return {modified(p, 1) ? other() : tildeKey(p.values[0]), length};
    // "CSI 1;5A" is Ctrl-Up and the like.
    if (modified(p, 1) || (p.count == 1 && p.values[0] > 1))
        return {other(), length};
    return {letterKey(final), length};
}

// Decodes one UTF-8 character; consumed 0 when it is not complete yet.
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
        return {NoKeyCode, 1}; // not a character: dropped
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= bytes.size())
            return state == InputState::Paused ? DecodedKey{NoKeyCode, i} : DecodedKey{NoKeyCode, 0};
        unsigned char next = static_cast<unsigned char>(bytes[i]);
        if ((next & 0xC0) != 0x80)
            return {NoKeyCode, i}; // broken character: dropped, the next byte starts afresh
        value = (value << 6) | (next & 0x3F);
    }
    bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
    if (overlong || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return {NoKeyCode, length};
    std::optional<unsigned char> byte = unicodeToCp437(value);
    return {byte ? plainKey(*byte) : other(), length};
}

} // namespace

DecodedKey decodeKey(std::string_view bytes, InputState state, InputEncoding encoding) {
    if (bytes.empty())
        return {NoKeyCode, 0};
    const unsigned char first = static_cast<unsigned char>(bytes[0]);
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
        // Any other Esc is the Esc key, and the bytes behind it are keys of
        // their own: Esc Esc is two Esc keys. No Alt key is bound, so nothing
        // is lost by not reading Esc + key as Alt.
        return {plainKey(keys::Esc), 1};
    }
    if (first >= 0x80) {
        if (encoding == InputEncoding::Utf8)
            return decodeUtf8(bytes, state);
        std::optional<unsigned char> byte = unicodeToCp437(first);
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
