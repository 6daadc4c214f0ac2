// Bytes from the terminal's keyboard → the PC key codes of the program.
//
// Terminals send cursor and function keys as sequences whose form depends on
// the terminal and its mode. The strings that the terminfo entry names are
// decoded first (a VT52 sends Down as Esc B, an ADM-3A as a line feed); then
// all common forms (CSI or SS3, keypad application mode, the Linux console's
// F-keys), so that a key works even where the entry does not name it. Esc
// means "leave" to the program, so a sequence introducer (Esc [ or Esc O)
// waits the Esc delay for the rest of its sequence, and one that is cut off or
// not known becomes a wrong key, never Esc; so do the first 32 bytes of one
// that has not ended by then, however the bytes arrive, and what follows is
// read afresh. Esc with a whole key behind it, within the Esc delay, is Alt
// and that key: Alt and a printable byte as on the PC, a key of its own that
// no screen binds; Alt and any other key (a sequence, Enter, a character of
// another script) a wrong key. Only an Esc before an Esc that begins nothing
// is the Esc key (Esc Esc is two Esc keys). Under UTF-8, a byte that is no
// character (a meta key's 8-bit byte) is a wrong key of its own.
//
// Decoding is a pure function of the bytes, the key table and whether the
// Esc delay has passed.
#pragma once

#include "platform/key_code.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qx {

// How long an Esc waits for the rest of its sequence, unless ESCDELAY says.
inline constexpr int EscDelayMilliseconds = 50;

// The Esc delay that the value of ESCDELAY (milliseconds, as terminal programs
// read it) asks for; the default where it is unset or not a number.
int escDelayFrom(const char* value);

// Scan codes of extended keys beyond the six that the screens tell apart.
namespace scan_code {
inline constexpr unsigned char ShiftTab = 15;
inline constexpr unsigned char Left = 75;
inline constexpr unsigned char Right = 77;
inline constexpr unsigned char Insert = 82;
inline constexpr unsigned char Delete = 83;
inline constexpr unsigned char F11 = 133;
inline constexpr unsigned char F12 = 134;
inline constexpr unsigned char CtrlAt = 3; // Ctrl-@ / Ctrl-Space: the PC's NUL key
// Any other special key: a code that no screen accepts.
inline constexpr unsigned char OtherKey = 255;
} // namespace scan_code

// Alt and a printable ASCII byte: the PC's scan code of the key that types
// it (Alt+M is 50, Alt+1 is 120), the same with or without Shift.
KeyCode altKey(unsigned char printable);

enum class InputState {
    MayContinue, // more bytes may still arrive: an incomplete sequence waits
    Paused,      // the Esc delay passed with nothing more: take what is there
};

enum class InputEncoding { Utf8, SingleByte };

// What bytes 0x80-0xFF are under a single-byte codeset: ISO-8859-1 unless told.
using UpperHalf = std::array<char32_t, 128>;
constexpr UpperHalf latin1UpperHalf() {
    UpperHalf half{};
    for (std::size_t i = 0; i < half.size(); ++i)
        half[i] = static_cast<char32_t>(0x80 + i);
    return half;
}

// A key string of the terminal's entry and the key it is.
struct EntryKey {
    std::string bytes;
    KeyCode key;
};

// What the decoder knows of the terminal.
struct KeyTable {
    std::vector<EntryKey> entryKeys; // decoded before the common forms
    InputEncoding encoding = InputEncoding::Utf8;
    UpperHalf upperHalf = latin1UpperHalf(); // 0: no character
};

// The entry's key strings, by capability name (kcuu1, kf1, ...), as the
// decoder's keys. Strings that would take a plain key away (a printable
// byte, BS, DEL, CR or Esc alone) are left out, and where two names
// share a string the first keeps it. A string whose name says nothing to the
// PC is kept too, as a key of its own, so that its bytes are never read as
// Alt and a letter.
std::vector<EntryKey> entryKeysOf(const std::vector<std::pair<std::string, std::string>>& named);

struct DecodedKey {
    KeyCode key;          // NoKeyCode when the bytes were discarded
    std::size_t consumed; // 0: an incomplete sequence, wait for more bytes
};

// Decodes the first key of the bytes (which must not be empty).
DecodedKey decodeKey(std::string_view bytes, InputState state, const KeyTable& table);
inline DecodedKey decodeKey(std::string_view bytes, InputState state) {
    static const KeyTable commonFormsOnly;
    return decodeKey(bytes, state, commonFormsOnly);
}

} // namespace qx
