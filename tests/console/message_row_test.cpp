/*
 * Checks what alerts do to row 25 and what clearing the rows above leaves alone. An alert is
 * written over the row without blanking it first; the next key read blanks columns 1 to 40 and
 * sets messageRowClear again. Clearing rows must touch neither the alert nor that flag, or a later
 * key read would not know that there is something to blank.
 */
#include "console/console.h"
#include "console_harness.h"
#include "screen_assertions.h"

#include <gtest/gtest.h>

#include <string>

namespace qx::testing {
namespace {

TEST(MessageRow, AlertStaysUntilTheNextKeyAndBlanksOnlyColumns1To40) {
    Console t;
    t.screen().moveCursor(25, 41);
    t.screen().write("beyond the alert columns");
    showAlert(t.app, "Selector block is at beginning of data.");
    EXPECT_TRUE(pieceIs(t.screen(), 25, 1, "Selector block is at beginning of data.", 28, 1));
    EXPECT_FALSE(t.app.messageRowClear);
    // A shorter alert over a longer one leaves its tail until the key read.
    showWrongKey(t.app);
    // The first alert has 39 characters and the second 29, so columns 30 to 39 still show "g of
    // data." from the first.
    EXPECT_TRUE(rowIs(t.screen(), 25,
                      "Wrong key pressed, try again.g of data. beyond the alert columns"));
    EXPECT_EQ(t.fake.speaker.beeps, 2);
    t.fake.keyboard.press("q");
    t.run([&] { readKey(t.app); });
    EXPECT_EQ(t.app.keyCode, plainKey('q'));
    EXPECT_TRUE(t.app.messageRowClear);
    EXPECT_TRUE(rowIs(t.screen(), 25, std::string(40, ' ') + "beyond the alert columns"));
    EXPECT_TRUE(cursorAt(t.screen(), 25, 41, false));
}

TEST(ClearRowsFrom, BlanksDownToRow24Column79Only) {
    for (int first : {21, 22, 23, 24}) {
        Console t;
        for (int row = 20; row <= 24; ++row) {
            t.screen().moveCursor(row, 1);
            t.screen().writeRepeated('x', 80);
        }
        showAlert(t.app, "Disk drive not ready.");
        clearRowsFrom(t.app, first);
        EXPECT_TRUE(rowIs(t.screen(), 20, std::string(80, 'x')));
        // Empty when first is 21, as the loop below is when first is 24.
        for (int row = 21; row < first; ++row)
            EXPECT_TRUE(rowIs(t.screen(), row, std::string(80, 'x'))) << first;
        for (int row = first; row <= 23; ++row)
            EXPECT_TRUE(rowsBlank(t.screen(), row, row)) << first;
        // Column 80 of row 24 keeps its x, and the cursor comes to rest there.
        EXPECT_TRUE(rowIs(t.screen(), 24, std::string(79, ' ') + "x")) << first;
        EXPECT_TRUE(rowIs(t.screen(), 25, "Disk drive not ready."));
        EXPECT_FALSE(t.app.messageRowClear);
        EXPECT_TRUE(cursorAt(t.screen(), 24, 80, false));
    }
}

} // namespace
} // namespace qx::testing
