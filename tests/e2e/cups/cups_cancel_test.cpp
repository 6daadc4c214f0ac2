// A cancelled printout through a real CUPS (the private scheduler of
// private_cups.h) on the default route, lp: lp has its first page when the
// user cancels at the next page's prompt. lp is ended before the end of its
// input, so the scheduler is left with no job of it, and no PDF is made.
#include "long_printout.h"
#include "private_cups.h"
#include "pty_session.h"

#include "manual/manual.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace qx::e2e {
namespace {

constexpr std::string_view PagePrompt = "Get printer ready and press Enter to continue.";

TEST(CupsCancel, APrintoutCancelledAtItsSecondPageLeavesNoJob) {
    PrivateCups cups;
    if (!cups.missing.empty())
        GTEST_SKIP() << cups.missing;
    ASSERT_EQ(cups.broken, "");

    SessionOptions options;
    options.environment = {{"QX_PRINTER", ""}, {"CUPS_SERVER", cups.socket()}};
    PtySession s(options);
    openManual(s, {{std::string(fileName(7)), longChapter(7)}});
    s.send("p");
    ASSERT_TRUE(s.waitForText("Do you wish to pause between pages")) << s.dump();
    s.send("y");
    ASSERT_TRUE(s.waitForRow(24, PagePrompt)) << s.dump();
    s.settle(150ms); // past the prompt's discarding of keys typed ahead
    s.send("\r");
    // Page 1 goes to lp; the prompt of page 2 then stands where page 1's did.
    s.settle(300ms);
    ASSERT_TRUE(s.waitForRow(24, PagePrompt)) << s.dump();
    s.send("\x1b");
    ASSERT_TRUE(s.waitUntil([&] { return s.rowText(21).find(HelpRow21End) != std::string::npos; })) << s.dump();
    EXPECT_EQ(s.rowTrimmed(25), "") << "no fault is told for a cancel";

    EXPECT_TRUE(cups.jobs("all").empty()) << cups.run("lpstat -W all -o").output;
    EXPECT_EQ(cups.run("lpstat -W all -o").output, "");
    const fs::path pdf = cups.root() / "out" / "job.pdf";
    EXPECT_TRUE(!fs::exists(pdf) || fs::file_size(pdf) == 0) << "a PDF was made";
}

} // namespace
} // namespace qx::e2e
