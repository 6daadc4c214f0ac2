/*
 * Numbers the rows of the screen, scrolls a band of them up and then a smaller band down, and
 * checks the rows at the edges of each band. The second scroll works on the result of the first.
 */
#include "console/console.h"
#include "console_harness.h"
#include "screen_assertions.h"

#include <gtest/gtest.h>

#include <string>

namespace qx::testing {
namespace {

TEST(ScrollWindow, MovesTheBandAndFillsInTheNormalColours) {
    Console t;
    for (int row = 1; row <= 25; ++row) {
        t.screen().moveCursor(row, 1);
        t.screen().write("line " + std::to_string(row));
    }
    t.screen().moveCursor(5, 7);
    setBlockColours(t.app); // the colours in force do not matter
    scrollWindow(t.app, ScrollDirection::Up, 3, 22);
    EXPECT_TRUE(rowIs(t.screen(), 2, "line 2"));
    // After the scroll up, row r of the band holds "line r+1", and row 22 is the one filled with
    // blanks.
    EXPECT_TRUE(rowIs(t.screen(), 3, "line 4"));
    EXPECT_TRUE(rowIs(t.screen(), 21, "line 22"));
    EXPECT_TRUE(pieceIs(t.screen(), 22, 1, std::string(80, ' '), 15, 1));
    EXPECT_TRUE(rowIs(t.screen(), 23, "line 23"));

    scrollWindow(t.app, ScrollDirection::Down, 3, 19);
    EXPECT_TRUE(pieceIs(t.screen(), 3, 1, std::string(80, ' '), 15, 1));
    EXPECT_TRUE(rowIs(t.screen(), 4, "line 4"));
    EXPECT_TRUE(rowIs(t.screen(), 19, "line 19")); // old row 19 ("line 20") left the band
    EXPECT_TRUE(rowIs(t.screen(), 20, "line 21"));
    // Scrolling must put the cursor back where it was, here row 5, column 7.
    EXPECT_EQ(t.screen().cursorRow(), 5);
    EXPECT_EQ(t.screen().cursorColumn(), 7);
}

} // namespace
} // namespace qx::testing
