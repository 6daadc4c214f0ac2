// The walk through the demo suite that an installed program's demo step
// must allow, in a pseudo-terminal: the start screen in the demo's blue
// scheme, M for the chapter list, V for chapter 7, Esc back to the list,
// X back to the start screen and Esc to end with status 0.
#pragma once

#include "pty_session.h"

#include <gtest/gtest.h>

namespace qx::testing {

inline void walkThroughTheDemo(e2e::PtySession& s) {
    using namespace std::chrono_literals;
    ASSERT_TRUE(s.waitForText("Chapter 7 explains how to print the manual", 20s)) << s.dump();
    EXPECT_EQ(s.rowTrimmed(1), "                     QUORVEX INVESTMENT SUITE  -  RELEASE 3.00");
    EXPECT_EQ(e2e::pcBackground(s.cell(1, 1)), 1) << "the demo's scheme 2, white on blue";
    s.send("m");
    ASSERT_TRUE(s.waitForText("=EXIT")) << s.dump();
    EXPECT_EQ(s.rowTrimmed(1), "QUORVEX - RELEASE 3.00                               USER MANUAL DISPLAY SCREEN");
    EXPECT_EQ(s.rowTrimmed(9), "            CHAPTER  7.   USER'S MANUAL: HOW TO DISPLAY AND PRINT");
    s.send("v");
    ASSERT_TRUE(s.waitForText("HOW TO DISPLAY AND PRINT                       14%")) << s.dump();
    EXPECT_EQ(s.rowTrimmed(1), "CHAPTER  7.   USER'S MANUAL: HOW TO DISPLAY AND PRINT                       14%");
    s.send("\x1b");
    ASSERT_TRUE(s.waitForText("=EXIT")) << s.dump();
    s.send("x");
    ASSERT_TRUE(s.waitForText("Chapter 7 explains")) << s.dump();
    s.send("\x1b");
    std::optional<e2e::ExitStatus> status = s.waitForExit();
    ASSERT_TRUE(status) << "still running";
    EXPECT_TRUE(status->exited && status->code == 0);
}

} // namespace qx::testing
