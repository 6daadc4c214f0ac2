/*
 * Compares the screen model with what a test expects and, on a mismatch, builds a message giving
 * both what is there and what was wanted. Row checks work on text alone, padding the expected text
 * to full width before comparing; colour checks go cell by cell and stop at the first difference.
 * Rows and columns are passed to the screen unchanged, and columns count from 1. Nothing here
 * alters the screen, so checks can run in any order.
 */
#include "screen_assertions.h"

#include <cstdio>
#include <sstream>

namespace qx::testing {

namespace {

// Blinking adds 16, so one number covers both: foreground 7 blinking is 23, and that is what a
// caller of pieceIs must pass to expect it.
int fullForeground(Attribute a) { return foregroundOf(a) + (blinks(a) ? 16 : 0); }

// Keeps failure messages readable: a byte outside printable ASCII is written as its hex code, so
// 0xDA becomes \xDA.
std::string visible(std::string_view text) {
    std::string shown;
    for (char c : text) {
        // Without the cast, a high byte would be negative where char is signed, and would print
        // with more than two hex digits.
        auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte >= 127) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", byte);
            shown += code;
        } else {
            shown += c;
        }
    }
    return shown;
}

} // namespace

std::string fullRow(std::string_view text) {
    std::string row(text.substr(0, ScreenColumns));
    row.resize(ScreenColumns, ' ');
    return row;
}

std::string rowOf(const TextScreen& screen, int row) {
    std::string text = screen.rowText(row);
    // On a blank row the search gives npos, and adding 1 wraps it to 0, so the whole row is
    // erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

::testing::AssertionResult rowIs(const TextScreen& screen, int row, std::string_view text) {
    // fullRow cuts at the row width, so without this check an overlong text could match on its
    // first 80 characters.
    if (text.size() > ScreenColumns)
        return ::testing::AssertionFailure() << "expected text is longer than a row";
    std::string actual = screen.rowText(row);
    if (actual == fullRow(text))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "row " << row << "\n  is   \"" << visible(actual)
                                         << "\"\n  want \"" << visible(fullRow(text)) << "\"";
}

::testing::AssertionResult rowsBlank(const TextScreen& screen, int first, int last) {
    for (int row = first; row <= last; ++row) {
        if (screen.rowText(row) != fullRow(""))
            return ::testing::AssertionFailure()
                   << "row " << row << " is not blank: \"" << visible(rowOf(screen, row)) << "\"";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult pieceIs(const TextScreen& screen, int row, int column,
                                   std::string_view text, int foreground, int background) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        int c = column + static_cast<int>(i);
        // Tested before the cell is read: four characters from column 78 fail at column 81, once
        // the first three have matched.
        if (c > ScreenColumns)
            return ::testing::AssertionFailure() << "piece runs past column 80";
        const Cell& cell = screen.cell(row, c);
        if (cell.character != static_cast<unsigned char>(text[i]))
            return ::testing::AssertionFailure()
                   << "row " << row << " column " << c << " holds '" << visible(std::string(1, static_cast<char>(cell.character)))
                   << "', want '" << visible(text.substr(i, 1)) << "' of \"" << visible(text) << "\"";
        // Reached only when the character matches, so a wrong character is reported before a wrong
        // colour.
        if (fullForeground(cell.attribute) != foreground || backgroundOf(cell.attribute) != background)
            return ::testing::AssertionFailure()
                   << "row " << row << " column " << c << " of \"" << visible(text) << "\" is colour "
                   << fullForeground(cell.attribute) << " on " << backgroundOf(cell.attribute)
                   << ", want " << foreground << " on " << background;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult backgroundIs(const TextScreen& screen, int first, int last,
                                        int background) {
    for (int row = first; row <= last; ++row)
        for (int column = 1; column <= ScreenColumns; ++column)
            if (backgroundOf(screen.cell(row, column).attribute) != background)
                return ::testing::AssertionFailure()
                       << "row " << row << " column " << column << " has background "
                       << backgroundOf(screen.cell(row, column).attribute);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult cursorAt(const TextScreen& screen, int row, int column, bool visible) {
    // The position must match even when the cursor is expected to be hidden.
    if (screen.cursorRow() == row && screen.cursorColumn() == column &&
        screen.cursorVisible() == visible)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "cursor at " << screen.cursorRow() << "," << screen.cursorColumn()
           << (screen.cursorVisible() ? " visible" : " hidden") << ", want " << row << ","
           << column << (visible ? " visible" : " hidden");
}

} // namespace qx::testing
