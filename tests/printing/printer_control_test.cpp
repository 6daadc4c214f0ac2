// A printer that keeps the program waiting: a write that does not finish or
// a spooler that does not end. The keys are polled meanwhile as between
// lines: Esc asks "Cancel printing", Y gives the printout up, N waits on; a
// printer that stays stuck is still a printer fault.
#include "printing_fixtures.h"
#include "screen_assertions.h"

#include <gtest/gtest.h>

namespace qx::testing {
namespace {

using StallEnd = FakePrinter::StallEnd;

// Writes of a chapter printout: the heading and two empty lines, then one per
// text line. The looks for Esc before text line 1: the page's and the heading's.
constexpr int FirstTextWrite = 4;
constexpr int LooksBeforeFirstText = 2;

struct StallRun {
    ProgramHarness h;
    std::vector<std::string> questions; // row 24 at each wait
    std::vector<int> hookCallsAtWait;

    explicit StallRun(int lines) {
        fillChapter(h.app.chapterText, numberedLines(lines), 1);
        h.fake.keyboard.beforeWait = [this] {
            questions.push_back(rowOf(h.fake.screen, 24));
            hookCallsAtWait.push_back(h.fake.printer.hookCalls);
        };
    }
    const std::string& print() {
        h.run([&] { printChapter(h.app, 7); });
        return h.fake.printer.printout;
    }
};

std::string plainPrintout(int lines) {
    StallRun plain(lines);
    return plain.print();
}

TEST(StalledPrinter, EscDuringAStalledWriteAsksAtOnceAndYesCancels) {
    StallRun run(60);
    run.h.fake.printer.stallAtWrite(FirstTextWrite, 10);
    run.h.fake.keyboard.typeAhead(plainKey(keys::Esc), LooksBeforeFirstText).press("Y");
    const std::string printout = run.print();
    // Asked at the first look while the write waited.
    EXPECT_EQ(run.questions, std::vector<std::string>{std::string(CancelQuestion)});
    EXPECT_EQ(run.hookCallsAtWait, std::vector<int>{1});
    EXPECT_EQ(run.h.fake.printer.hookCalls, 1);
    // The stalled line and everything after it were given up; no fault.
    const std::string plain = plainPrintout(60);
    const std::size_t headLines = plain.find(stored(lineText(1)));
    EXPECT_EQ(printout, plain.substr(0, headLines));
    EXPECT_TRUE(run.h.app.escPressed);
    EXPECT_TRUE(run.h.app.messageRowClear);
    EXPECT_TRUE(rowsBlank(run.h.fake.screen, 24, 25));
    EXPECT_EQ(run.h.fake.printer.closes, 1);
    EXPECT_EQ(run.h.fake.printer.cancels, 1);
    EXPECT_FALSE(run.h.fake.printer.isOpen);
    EXPECT_EQ(run.h.fake.speaker.beeps, 0);
}

TEST(StalledPrinter, ACancelWhileTheFormFeedWaitedBringsNoFurtherPagePrompt) {
    // Page 1 of 60 lines holds 56: after its prompt, the heading's look and
    // one look per line, the form feed (write 60) waits and takes Esc at its
    // first look. No prompt for page 2 comes after the cancel.
    StallRun run(60);
    run.h.app.pauseBetweenPages = true;
    run.h.fake.printer.stallAtWrite(3 + 56 + 1, 10);
    run.h.fake.keyboard.pressEnter().typeAhead(plainKey(keys::Esc), 1 + 56).press("Y");
    const std::string printout = run.print();
    EXPECT_EQ(printout.find('\f'), std::string::npos);
    EXPECT_EQ(run.h.fake.printer.hookCalls, 1);
    EXPECT_EQ(run.questions,
              (std::vector<std::string>{std::string(PagePrompt), std::string(CancelQuestion)}));
    EXPECT_TRUE(run.h.fake.keyboard.empty());
    EXPECT_TRUE(run.h.app.escPressed);
    EXPECT_EQ(run.h.fake.printer.closes, 1);
    EXPECT_EQ(run.h.fake.printer.cancels, 1);
}

TEST(StalledPrinter, NoWaitsOnAndOtherKeysAreDroppedAsBetweenLines) {
    StallRun run(60);
    run.h.fake.printer.stallAtWrite(FirstTextWrite, 10);
    run.h.fake.keyboard.typeAhead("x", LooksBeforeFirstText)
        .typeAhead(plainKey(keys::Esc))
        .press("N");
    EXPECT_EQ(run.print(), plainPrintout(60));
    EXPECT_EQ(run.questions, std::vector<std::string>{std::string(CancelQuestion)});
    EXPECT_EQ(run.hookCallsAtWait, std::vector<int>{2}); // "x" went at the first look
    EXPECT_EQ(run.h.fake.printer.hookCalls, 10);
    EXPECT_FALSE(run.h.app.escPressed);
    EXPECT_TRUE(run.h.app.messageRowClear);
    EXPECT_TRUE(rowsBlank(run.h.fake.screen, 24, 25));
}

TEST(StalledPrinter, AWriteThatStaysStuckIsStillAPrinterFault) {
    StallRun run(60);
    run.h.fake.printer.stallAtWrite(FirstTextWrite, 5, StallEnd::TimesOut);
    const std::string printout = run.print();
    const std::string plain = plainPrintout(60);
    EXPECT_EQ(printout, plain.substr(0, plain.find(stored(lineText(1)))));
    EXPECT_EQ(run.h.fake.printer.hookCalls, 5);
    EXPECT_TRUE(rowIs(run.h.fake.screen, 25, "Printer fault"));
    EXPECT_FALSE(run.h.app.messageRowClear);
    EXPECT_FALSE(run.h.app.escPressed);
    EXPECT_EQ(run.h.fake.printer.closes, 1);
    EXPECT_EQ(run.h.fake.printer.cancels, 0);
    EXPECT_EQ(run.h.fake.speaker.beeps, 1);
}

TEST(StalledPrinter, ASpoolerThatDoesNotEndIsCancelledOrFaultedAtTheClose) {
    // Five lines: the page's and the heading's looks, one after each line, one
    // before the form feed; the close is the ninth look.
    constexpr int LooksBeforeClose = 8;
    {
        StallRun run(5);
        run.h.fake.printer.stallAtClose(10);
        run.h.fake.keyboard.typeAhead(plainKey(keys::Esc), LooksBeforeClose).press("Y");
        EXPECT_EQ(run.print(), plainPrintout(5));
        EXPECT_EQ(run.questions, std::vector<std::string>{std::string(CancelQuestion)});
        EXPECT_EQ(run.h.fake.printer.hookCalls, 1);
        EXPECT_TRUE(run.h.app.escPressed);
        EXPECT_TRUE(run.h.app.messageRowClear);
        EXPECT_TRUE(rowsBlank(run.h.fake.screen, 24, 25));
    }
    {
        StallRun run(5);
        run.h.fake.printer.stallAtClose(3, StallEnd::TimesOut);
        EXPECT_EQ(run.print(), plainPrintout(5));
        EXPECT_EQ(run.h.fake.printer.hookCalls, 3);
        EXPECT_TRUE(rowIs(run.h.fake.screen, 25, "Printer fault"));
        EXPECT_FALSE(run.h.app.messageRowClear);
        EXPECT_FALSE(run.h.app.escPressed);
    }
}

// Cancelled between lines, the printout is cancelled on its channel, not
// closed: a spooler that would keep the close waiting is ended instead, and
// nobody is asked about it.
TEST(StalledPrinter, APrintoutCancelledBetweenLinesIsCancelledAndNotWaitedFor) {
    StallRun run(60);
    run.h.fake.printer.stallAtClose(3);
    run.h.fake.keyboard.typeAhead(plainKey(keys::Esc), LooksBeforeFirstText).press("Y");
    run.print();
    EXPECT_EQ(run.h.fake.printer.hookCalls, 0);
    EXPECT_EQ(run.h.fake.printer.cancels, 1);
    EXPECT_EQ(run.h.fake.printer.closes, 1);
    EXPECT_TRUE(run.h.app.escPressed);
    EXPECT_TRUE(run.h.app.messageRowClear);
}

} // namespace
} // namespace qx::testing
