/*
 * Checks that a scheme digit sets the program's colours and repaints the screen in them. The first
 * test calls applyDisplayScheme directly for each table row; the second goes the long way, from a
 * setup record on the fake disk through start-up to the start screen and its alert. Both read the
 * result from the fake screen, cell colours included.
 */
#include "console/console.h"
#include "fake_platform.h"
#include "frame/frame.h"
#include "screen_assertions.h"

#include <gtest/gtest.h>

namespace qx::testing {
namespace {

struct SchemeRow {
    // Also holds characters that are no digit: '/' and ':' sit directly below '0' and above '9' in
    // ASCII, so they catch a range check that is off by one.
    char digit;
    ScreenColours colours;
};

// The ten schemes as the suite's users know them, and what a stray character selects.
const SchemeRow Schemes[] = {
    {'0', {7, 0, 0, 7, 15, 31, false}},  {'1', {0, 7, 15, 3, 14, 20, false}},
    {'2', {15, 1, 0, 2, 14, 28, true}},  {'3', {1, 7, 0, 2, 14, 20, true}},
    {'4', {15, 4, 0, 3, 14, 26, true}},  {'5', {4, 7, 0, 2, 14, 17, true}},
    {'6', {15, 2, 0, 3, 14, 20, true}},  {'7', {2, 0, 15, 5, 11, 28, true}},
    {'8', {0, 3, 15, 1, 14, 20, true}},  {'9', {3, 0, 15, 5, 10, 28, true}},
    {' ', {7, 0, 0, 7, 15, 31, false}},  {'a', {7, 0, 0, 7, 15, 31, false}},
    {'/', {7, 0, 0, 7, 15, 31, false}},  {':', {7, 0, 0, 7, 15, 31, false}},
    {'\0', {7, 0, 0, 7, 15, 31, false}},
};

TEST(DisplayScheme, DigitSelectsTheRowAndClearsTheScreenInIt) {
    for (const SchemeRow& s : Schemes) {
        ProgramHarness h;
        // Text and a cursor away from the corner come first, because an untouched screen could
        // pass the blank and cursor checks without any clearing.
        h.fake.screen.write("left over");
        h.fake.screen.moveCursor(12, 30);
        applyDisplayScheme(h.app, s.digit);
        const ScreenColours& c = h.app.colours;
        EXPECT_EQ(c.normalForeground, s.colours.normalForeground) << s.digit;
        EXPECT_EQ(c.normalBackground, s.colours.normalBackground) << s.digit;
        EXPECT_EQ(c.blockForeground, s.colours.blockForeground) << s.digit;
        EXPECT_EQ(c.blockBackground, s.colours.blockBackground) << s.digit;
        EXPECT_EQ(c.highlightForeground, s.colours.highlightForeground) << s.digit;
        EXPECT_EQ(c.messageForeground, s.colours.messageForeground) << s.digit;
        EXPECT_EQ(h.fake.screen.colourSignal(), s.colours.colourSignal) << s.digit;
        EXPECT_TRUE(rowsBlank(h.fake.screen, 1, 25));
        EXPECT_TRUE(backgroundIs(h.fake.screen, 1, 25, s.colours.normalBackground)) << s.digit;
        EXPECT_EQ(foregroundOf(h.fake.screen.cell(25, 80).attribute), s.colours.normalForeground);
        EXPECT_EQ(h.fake.screen.cursorRow(), 1);
        EXPECT_EQ(h.fake.screen.cursorColumn(), 1);
    }
}

TEST(DisplayScheme, Scheme9ColoursTheStartScreenAndItsAlerts) {
    ProgramHarness h;
    h.fake.files.writeFile("QXSETUP3.CTL", makeSetupRecord('9'));
    h.fake.keyboard.press("?");
    h.runProgram();
    TextScreen& screen = h.fake.screen;
    EXPECT_TRUE(pieceIs(screen, 22, 1, "Press ", 3, 0));
    EXPECT_TRUE(pieceIs(screen, 22, 7, "Enter", 10, 0));
    // The alert is 29 characters long, so column 30 is the first cell after it and must be back in
    // the normal colours, 3 on 0.
    EXPECT_TRUE(pieceIs(screen, 25, 1, "Wrong key pressed, try again.", 28, 0));
    EXPECT_TRUE(pieceIs(screen, 25, 30, " ", 3, 0));
}

} // namespace
} // namespace qx::testing
