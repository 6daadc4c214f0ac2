// What the terminal must look like once the program has ended: the tty modes
// it found, the cursor shown, keypad keys in their normal mode, and nothing
// of the program's colours left, neither on the screen nor in force.
#pragma once

#include "pty_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <termios.h>

namespace qx::e2e {

inline bool inDefaultColours(const TermCell& cell) {
    return cell.foreground == -1 && cell.background == -1 && !cell.bold && !cell.blink &&
           !cell.reverse;
}

// Every cell blank, in the terminal's own default colours (not grey on black).
inline ::testing::AssertionResult blankInDefaultColours(const PtySession& s) {
    for (int row = 1; row <= s.rows(); ++row)
        for (int column = 1; column <= s.columns(); ++column) {
            TermCell cell = s.cell(row, column);
            if (cell.text != " " || !inDefaultColours(cell))
                return ::testing::AssertionFailure()
                       << "row " << row << " column " << column << ": '" << cell.text << "' fg "
                       << cell.foreground << " bg " << cell.background << (cell.bold ? " bold" : "")
                       << (cell.reverse ? " reverse" : "") << (cell.blink ? " blinking" : "")
                       << "\nscreen:\n" << s.dump();
        }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult sameModes(const termios& before, const termios& after) {
    auto differ = [](const char* what, tcflag_t a, tcflag_t b) {
        std::ostringstream text;
        text << what << " was 0x" << std::hex << a << ", is 0x" << b;
        return ::testing::AssertionFailure() << text.str();
    };
    if (before.c_iflag != after.c_iflag)
        return differ("c_iflag", before.c_iflag, after.c_iflag);
    if (before.c_oflag != after.c_oflag)
        return differ("c_oflag", before.c_oflag, after.c_oflag);
    if (before.c_cflag != after.c_cflag)
        return differ("c_cflag", before.c_cflag, after.c_cflag);
    if (before.c_lflag != after.c_lflag)
        return differ("c_lflag", before.c_lflag, after.c_lflag);
    for (std::size_t i = 0; i < NCCS; ++i)
        if (before.c_cc[i] != after.c_cc[i])
            return ::testing::AssertionFailure()
                   << "c_cc[" << i << "] was " << int(before.c_cc[i]) << ", is " << int(after.c_cc[i]);
    return ::testing::AssertionSuccess();
}

// The terminal as the shell wants it back. Writes a prompt after the program
// (at column 1 of the cursor's row), so check the screen itself first.
inline ::testing::AssertionResult terminalGivenBack(PtySession& s) {
    std::optional<termios> now = s.modesNow();
    if (!now)
        return ::testing::AssertionFailure() << "the pty's modes cannot be read";
    if (::testing::AssertionResult same = sameModes(s.modesAtStart(), *now); !same)
        return ::testing::AssertionFailure() << "tty modes not restored: " << same.message();
    if (!s.cursor().visible)
        return ::testing::AssertionFailure() << "the cursor is left hidden";
    if (s.keypadTransmitOn())
        return ::testing::AssertionFailure() << "the keypad is left in application mode";
    if (s.alternateScreen())
        return ::testing::AssertionFailure() << "the alternate screen is left in force";
    const std::string prompt = "shell prompt $";
    const int row = s.cursor().row;
    s.showOnTerminal("\r" + prompt);
    for (int column = 1; column <= static_cast<int>(prompt.size()); ++column) {
        TermCell cell = s.cell(row, column);
        if (cell.text != prompt.substr(static_cast<std::size_t>(column - 1), 1) ||
            !inDefaultColours(cell))
            return ::testing::AssertionFailure()
                   << "text after the program, column " << column << ": '" << cell.text << "' fg "
                   << cell.foreground << " bg " << cell.background << (cell.bold ? " bold" : "")
                   << (cell.reverse ? " reverse" : "") << (cell.blink ? " blinking" : "")
                   << " (attributes left in force)";
    }
    // A line feed on the bottom row scrolls the whole screen, not a region of it.
    const std::string bottom = "bottom line";
    s.showOnTerminal("\x1b[" + std::to_string(s.rows()) + ";1H" + bottom + "\r\n");
    if (s.rowTrimmed(s.rows() - 1) != bottom)
        return ::testing::AssertionFailure() << "a scroll region is left in force:\n" << s.dump();
    return ::testing::AssertionSuccess();
}

} // namespace qx::e2e
