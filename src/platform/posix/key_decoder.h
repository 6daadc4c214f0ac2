// Bytes from the terminal's keyboard → the PC key codes of the program.
//
// Terminals send cursor and function keys as escape sequences whose form
// depends on the terminal and its mode (CSI or SS3, keypad application mode,
// the Linux console's F-keys). All common forms are decoded here, so that no
// key depends on the terminfo entry. Esc means "leave" to the program, so a
// sequence introducer (Esc [ or Esc O) waits the Esc delay for the rest of its
// sequence, and one that is cut off or not known becomes a wrong key, never
// Esc. An Esc that does not begin a sequence is the Esc key; the bytes behind
// it are keys of their own (Esc Esc is two Esc keys).
#pragma once

#include "platform/key_code.h"

#include <cstddef>
#include <string_view>

namespace qx {

// How long an Esc waits for the rest of its sequence.
inline constexpr int EscDelayMilliseconds = 50;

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

enum class InputState {
    MayContinue, // more bytes may still arrive: an incomplete sequence waits
    Paused,      // the Esc delay passed with nothing more: take what is there
};

enum class InputEncoding { Utf8, Latin1 };

struct DecodedKey {
    KeyCode key;          // NoKeyCode when the bytes were discarded
    std::size_t consumed; // 0: an incomplete sequence, wait for more bytes
};

// Decodes the first key of the bytes (which must not be empty).
DecodedKey decodeKey(std::string_view bytes, InputState state,
                     InputEncoding encoding = InputEncoding::Utf8);

} // namespace qx
