// Screen assertions for behaviour tests: whole rows as text, colours of
// pieces separately, and the cursor.
#pragma once

#include "platform/text_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace qx::testing {

// The text padded with spaces to a full row of 80.
std::string fullRow(std::string_view text);
// The row as shown, with trailing spaces removed.
std::string rowOf(const TextScreen& screen, int row);

// The row is exactly this text followed by spaces.
::testing::AssertionResult rowIs(const TextScreen& screen, int row, std::string_view text);
// Every cell of rows first..last is a space.
::testing::AssertionResult rowsBlank(const TextScreen& screen, int first, int last);
// The cells from (row, column) hold the text, all in this foreground and background.
::testing::AssertionResult pieceIs(const TextScreen& screen, int row, int column,
                                   std::string_view text, int foreground, int background);
// Every cell of the row range shows this background.
::testing::AssertionResult backgroundIs(const TextScreen& screen, int first, int last,
                                        int background);
::testing::AssertionResult cursorAt(const TextScreen& screen, int row, int column, bool visible);

} // namespace qx::testing
