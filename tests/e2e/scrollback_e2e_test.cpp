// What stood on the terminal before the program: scrolled into the
// terminal's scrollback by the first clear, so the user's earlier output stays
// reachable, and scrolled there only once.
#include "model_compare.h"
#include "pty_session.h"
#include "screen_texts.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace qx::e2e {
namespace {

TEST(ScrollbackE2e, TheShellsLastScreenfulGoesIntoTheScrollbackBeforeTheFirstClear) {
    for (const char* term : {"xterm-256color", "vt100", "putty-256color"}) {
        SCOPED_TRACE(term);
        PtySession s(terminalOf(term));
        s.showOnTerminal("$ ls\r\nchapter.txt  notes.txt\r\n$ qxstart\r\n");
        s.start();
        ASSERT_TRUE(s.waitForRow(24, Row24)) << s.dump();
        s.settle(100ms);
        // The whole screen of 25 rows went up: the three lines, then blank rows.
        std::vector<std::string> expected(25);
        expected[0] = "$ ls";
        expected[1] = "chapter.txt  notes.txt";
        expected[2] = "$ qxstart";
        EXPECT_EQ(s.scrollback(), expected);
        // A stop and a continue repaint the screen, and push nothing more.
        s.signal(SIGTSTP);
        s.settle(100ms);
        s.signal(SIGCONT);
        s.settle(200ms);
        ASSERT_TRUE(s.waitUntil([&] { return terminalShows(s, modelAfter({})); }, 3s)) << s.dump();
        s.send("\x1b");
        ASSERT_TRUE(s.waitForExit());
        EXPECT_EQ(s.scrollback(), expected);
    }
}

} // namespace
} // namespace qx::e2e
