// A terminal with no colours, no reverse video, no standout and no bold
// (adm3a, vt52 and their like) cannot show the selector block or the input
// block's field as the PC does: their ends are marked with ">" and "<".
// The entry here is xterm's with every attribute taken away, so that
// libvterm renders it.
#include "fake_date.h"
#include "model_compare.h"
#include "pty_session.h"
#include "screen_assertions.h"
#include "screen_texts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace qx::e2e {
namespace {

constexpr const char* Plain = "plain-mono";

// Compiles the entry into the session's own terminfo folder. Call before start().
void preparePlainTerminal(const PtySession& s) {
    const auto source = s.sideDirectory() / "plain.ti";
    std::ofstream(source) << Plain << "|xterm without colours or attributes,\n"
                          << "\tcolors@, pairs@, setaf@, setab@, setf@, setb@, op@, rev@, smso@, rmso@,\n"
                          << "\tbold@, blink@, dim@, smul@, rmul@, sgr@, sgr0@, use=xterm,\n";
    const std::string command = "tic -x -o '" + (s.sideDirectory() / ".terminfo").string() + "' '" +
                                source.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("tic could not compile the entry without attributes");
}

TEST(SelectorMarksE2e, TheSelectedChapterIsMarkedAndTheMarksFollowTheBlock) {
    PtySession s(terminalOf(Plain));
    preparePlainTerminal(s);
    s.start();
    ASSERT_TRUE(s.waitForRow(24, Row24)) << s.dump();
    s.send("m");
    ASSERT_TRUE(s.waitForText(ManualTitle)) << s.dump();
    ASSERT_TRUE(s.waitForText(">CHAPTER")) << s.dump();
    const TextScreen selection = modelAfter({plainKey('m')});
    int blockRow = 0;
    for (int row = 1; row <= ScreenRows && !blockRow; ++row)
        if (backgroundOf(selection.cell(row, 12).attribute) != backgroundOf(selection.cell(1, 1).attribute))
            blockRow = row;
    ASSERT_NE(blockRow, 0);
    // The row as the model has it, with the block's first and last cells (its
    // blanks) marked; the rows around it as they are.
    int blockEnd = 12;
    while (blockEnd < ScreenColumns &&
           selection.cell(blockRow, blockEnd + 1).attribute == selection.cell(blockRow, 12).attribute)
        ++blockEnd;
    auto marked = [blockEnd](std::string row) {
        row.resize(ScreenColumns, ' ');
        row[11] = '>';
        row[static_cast<std::size_t>(blockEnd - 1)] = '<';
        return row.substr(0, row.find_last_not_of(' ') + 1);
    };
    const std::string selected = marked(testing::rowOf(selection, blockRow));
    EXPECT_EQ(s.rowTrimmed(blockRow), selected) << s.dump();
    EXPECT_EQ(s.rowTrimmed(blockRow + 1), testing::rowOf(selection, blockRow + 1));

    s.send("\x1b[B");
    ASSERT_TRUE(s.waitUntil([&] { return s.rowTrimmed(blockRow + 1).find('>') != std::string::npos; })) << s.dump();
    s.settle(50ms);
    EXPECT_EQ(s.rowTrimmed(blockRow), testing::rowOf(selection, blockRow)) << s.dump();
    EXPECT_EQ(s.rowTrimmed(blockRow + 1), marked(testing::rowOf(selection, blockRow + 1))) << s.dump();
    s.send("\x1b");
    ASSERT_TRUE(s.waitForRow(24, Row24)) << s.dump();
    s.send("\x1b");
    EXPECT_TRUE(s.waitForExit());
}

TEST(SelectorMarksE2e, TheDateFieldIsMarkedAtBothEnds) {
    if (fakeTimeLibrary().empty())
        GTEST_SKIP() << "libfaketime is not installed";
    SessionOptions options = underFakeDate("1993-07-01 12:00:00", terminalOf(Plain));
    PtySession s(options);
    preparePlainTerminal(s);
    s.writeFile("QXSETUP3.CTL", setupRecord('0'));
    s.writeFile("QXMMENU3.EXE", "#!/bin/sh\nexit 0\n"); // never reached: Esc at the date
    std::filesystem::permissions(s.directory() / "QXMMENU3.EXE", std::filesystem::perms::all);
    s.start();
    ASSERT_TRUE(s.waitForRow(24, Row24)) << s.dump();
    s.send("\r");
    ASSERT_TRUE(s.waitForText("six consecutive digits in mmddyy format.")) << s.dump();
    ASSERT_TRUE(s.waitForText(">      <")) << s.dump();
    s.send("0722");
    ASSERT_TRUE(s.waitForText(">0722  <")) << s.dump();
    s.send("\x1b");
    EXPECT_TRUE(s.waitForExit());
}

} // namespace
} // namespace qx::e2e
