// A long printout to a slow spooler: the program waits for no key until it
// ends, and yet the terminal follows it, the selector block moving on from
// chapter to chapter.
#include "long_printout.h"
#include "pty_session.h"

#include "manual/manual.h"

#include <gtest/gtest.h>

#include <string>

namespace qx::e2e {
namespace {


bool selectorOn(const PtySession& s, int row) { return pcBackground(s.cell(row, 13)) == 7; }

TEST(PrintingProgressE2e, TheSelectorMovesOnWhileASlowSpoolerPrints) {
    // Takes 4 KB at a time with a pause between: the program runs at most a
    // pipe's worth ahead of it.
    SessionOptions options;
    options.environment = {
        {"QX_PRINTER", "|while [ \"$(head -c 4096 | wc -c)\" -gt 0 ]; do sleep 0.02; done"}};
    PtySession s(options);
    for (int chapter = 22; chapter <= 25; ++chapter)
        s.writeFile(fileName(chapter), longChapter(chapter));
    s.start();
    ASSERT_TRUE(s.waitForText("Chapter 7 explains"));
    s.send("m");
    ASSERT_TRUE(s.waitForText("USER MANUAL DISPLAY SCREEN"));
    // Keypad PgDn to the last chapter, then up to appendix A (row 16).
    for (auto [key, row] : {std::pair{"3", 19}, {"8", 18}, {"8", 17}, {"8", 16}}) {
        s.send(key);
        ASSERT_TRUE(s.waitUntil([&, row = row] { return selectorOn(s, row); })) << s.dump();
    }
    s.send("a");
    ASSERT_TRUE(s.waitForText("Do you wish to pause between pages")) << s.dump();
    s.send("n");
    // Still printing (row 21 has not turned back into help), and the block
    // is already past appendix A.
    EXPECT_TRUE(s.waitUntil([&] {
        return s.rowText(21).find(EscLine) != std::string::npos &&
               (selectorOn(s, 17) || selectorOn(s, 18) || selectorOn(s, 19));
    })) << s.dump();
    ASSERT_TRUE(s.waitUntil([&] { return s.rowText(21).find(HelpRow21End) != std::string::npos; }))
        << s.dump();
    EXPECT_TRUE(selectorOn(s, 19));
}

} // namespace
} // namespace qx::e2e
