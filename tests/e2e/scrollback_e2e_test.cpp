// What stood on the terminal before the program: scrolled into the
// terminal's scrollback by the first clear, so the user's earlier output stays
// reachable, and scrolled there only once.
#include "model_compare.h"
#include "pty_session.h"
#include "screen_texts.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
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

// Entries without ind push the screenful up their own way: a cursor-down
// that is a line feed, a newline, a scroll by lines. One with none of these
// keeps no scrollback, and the screen is cleared all the same.
TEST(ScrollbackE2e, AnEntryWithoutIndScrollsTheShellsScreenUpItsOwnWay) {
    struct Case {
        const char* term;
        const char* entry;
        bool pushed;
    };
    for (const Case& c : {Case{"noind-lf", "ind@, cud1=^J", true},
                          Case{"noind-nel", "ind@, cud1=\\E[B, nel=\\EE", true},
                          Case{"noind-indn", "ind@, cud1=\\E[B, nel@, indn=\\E[%p1%dS", true},
                          Case{"noind-none", "ind@, cud1=\\E[B, nel@, indn@", false}}) {
        SCOPED_TRACE(c.term);
        PtySession s(terminalOf(c.term));
        const auto source = s.sideDirectory() / "noind.ti";
        std::ofstream(source) << c.term << "|xterm without ind,\n\t" << c.entry << ", use=xterm-256color,\n";
        const std::string command =
            "tic -x -o '" + (s.sideDirectory() / ".terminfo").string() + "' '" + source.string() + "' 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        s.showOnTerminal("$ qxstart\r\n");
        s.start();
        ASSERT_TRUE(s.waitForRow(24, Row24)) << s.dump();
        s.settle(100ms);
        std::vector<std::string> expected;
        if (c.pushed) {
            expected.resize(25);
            expected[0] = "$ qxstart";
        }
        EXPECT_EQ(s.scrollback(), expected);
        EXPECT_TRUE(terminalShows(s, modelAfter({}))) << s.dump();
        s.send("\x1b");
        ASSERT_TRUE(s.waitForExit());
    }
}

} // namespace
} // namespace qx::e2e
