// The key read last: two characters, as the PC keyboard delivers them.
// A plain key is its character followed by NUL; an extended key is NUL
// followed by its scan code; two NULs mean that no key was taken.
#pragma once

#include <cstdint>

namespace qx {

struct KeyCode {
    unsigned char first = 0;
    unsigned char second = 0;
    friend constexpr bool operator==(const KeyCode&, const KeyCode&) = default;
};

inline constexpr KeyCode NoKeyCode{0, 0};

constexpr KeyCode plainKey(unsigned char c) { return {c, 0}; }
constexpr KeyCode extendedKey(unsigned char scanCode) { return {0, scanCode}; }

// Not a key of the PC: the keyboard's request to end the program through
// its normal exit (Esc pressed while the window was too small to show the
// screen). Every key read of the console kit acts on it.
inline constexpr KeyCode EndProgramRequest{0, 254};

namespace keys {
inline constexpr unsigned char Enter = 13;
inline constexpr unsigned char Esc = 27;
inline constexpr unsigned char Backspace = 8;
// Scan codes of the six cursor keys that the screens tell apart.
inline constexpr unsigned char Home = 71;
inline constexpr unsigned char Up = 72;
inline constexpr unsigned char PageUp = 73;
inline constexpr unsigned char End = 79;
inline constexpr unsigned char Down = 80;
inline constexpr unsigned char PageDown = 81;
// F1 to F10 are 59 to 68.
inline constexpr unsigned char F1 = 59;
} // namespace keys

} // namespace qx
