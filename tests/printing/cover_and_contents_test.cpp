/*
 * Runs the program from the selection screen, has it print the cover page and the table of
 * contents, and compares the fake printer's bytes with pages built here. Keys are queued before
 * runProgram(): T starts the printout, then N or Y answers whether to pause between pages. Where
 * the screen matters during a run, a beforeWait hook looks at it each time the program waits for a
 * key. The expected printout is cover, form feed, contents, form feed, and the cancel and fault
 * tests expect a leading part of it.
 */
#include "printing_fixtures.h"
#include "screen_assertions.h"

#include <gtest/gtest.h>

namespace qx::testing {
namespace {

// The page has 39 lines: 18 empty, three titles of four lines each with their spacing, two for the
// byline, five for the address block and two at the foot. The fault test counts its writes from
// this number, so a changed line here moves that one too.
std::string expectedCover() {
    std::string page = emptyLines(18);
    page += printed({spaces(33) + "Q U O R V E X", "", "", ""});
    page += printed({spaces(29) + "R E L E A S E   3 . 0", "", "", ""});
    page += printed({spaces(15) + "U S E R ' S   M A N U A L   A N D   T U T O R A L", "", "", ""});
    page += printed({spaces(29) + "W R I T T E N   B Y :", ""});
    page += printed({spaces(30) + "The QUORVEX authors", spaces(30) + "Post Office Box 0000",
                     spaces(28) + "Quillmere 00000, Erehwon",
                     spaces(28) + "Telephone (555) 555-0147", ""});
    page += printed({spaces(23) + "Copyright (C) 1993 QUORVEX authors"});
    page += printed({spaces(15) + "All rights reserved except where otherwise stated"});
    return page;
}

std::string expectedContentsHeading() {
    // Both the heading and the rule end at column 76: 25 + 34 + 17 characters above, 4 + 72 below.
    return printed({"    QUORVEX - RELEASE 3.0" + spaces(34) + "TABLE OF CONTENTS", "",
                    "    " + std::string(72, '-'), ""});
}

std::string expectedContentsEntries() {
    std::string entries;
    for (int row = 1; row <= 25; ++row) {
        // Both words are eight characters wide, so the numbers line up. They stand in for the
        // first 13 characters of the catalogue row, whose rest begins with the number, as in " 7."
        // or " A.".
        std::string kind = row <= 21 ? "CHAPTER " : "APPENDIX";
        entries += printed({spaces(12) + kind + std::string(Catalogue[row].substr(13)), ""});
    }
    return entries;
}

std::string expectedWhole() {
    return expectedCover() + std::string(FF) + expectedContentsHeading() +
           expectedContentsEntries() + std::string(FF);
}

TEST(CoverAndContents, PrintsBothPagesByteForByte) {
    ManualHarness h;
    h.fake.keyboard.press("TN");
    h.runProgram();
    const std::string& out = h.fake.printer.printout;
    EXPECT_EQ(out, expectedWhole());
    // A few lines spelled out, so the layout does not hang on the catalogue alone.
    EXPECT_NE(out.find("\r\n            CHAPTER  1.   PURPOSE AND REQUIREMENTS OF THIS PROGRAM\r\n"),
              std::string::npos);
    // Titles are padded to 40 characters and the padding is printed: this one has 37, hence three
    // spaces before the line end. The line ends on both sides of the text pin the whole line.
    EXPECT_NE(out.find("\r\n            CHAPTER 10.   PORTFOLIO LIST: SELECTING FOR REPORTS   \r\n"),
              std::string::npos);
    EXPECT_NE(out.find("\r\n            APPENDIX A.   GLOSSARY OF COMPUTER TERMINOLOGY        \r\n"),
              std::string::npos);
    EXPECT_EQ(h.fake.printer.opens, 1);
    EXPECT_EQ(h.fake.printer.closes, 1);
    EXPECT_EQ(h.fake.printer.cancels, 0);
    EXPECT_FALSE(h.fake.printer.isOpen);
    EXPECT_TRUE(h.app.messageRowClear);
}

TEST(CoverAndContents, CoverTextsAreCentredOnColumn40) {
    ManualHarness h;
    h.fake.keyboard.press("TN");
    h.runProgram();
    std::string cover = h.fake.printer.printout.substr(0, h.fake.printer.printout.find('\f'));
    std::size_t start = 0;
    int lineNumber = 0;
    while (start < cover.size()) {
        // Each cover line ends in CR LF, the last one included, as the text was cut at the form
        // feed; so the search finds an end on each round.
        std::size_t end = cover.find("\r\n", start);
        std::string line = cover.substr(start, end - start);
        ++lineNumber;
        start = end + 2;
        std::size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos)
            continue;
        int n = static_cast<int>(line.size() - first);
        // Columns count from 1. The 13 characters of the first title start at 40 - 6 = 34. An even
        // length leans right: 24 characters start at 40 - 11 = 29.
        EXPECT_EQ(static_cast<int>(first) + 1, 40 - (n - 1) / 2) << "line " << lineNumber;
    }
    // Empty lines are skipped by the centring check but counted, so this shows that the loop went
    // through the whole page.
    EXPECT_EQ(lineNumber, 39);
}

TEST(CoverAndContents, EscAtThePauseQuestionPrintsNothingAndNeverOpens) {
    ManualHarness h;
    h.fake.keyboard.press("T").pressEsc();
    h.runProgram();
    // The question comes before the printer is opened, so there is nothing to close or cancel
    // here.
    EXPECT_EQ(h.fake.printer.opens, 0);
    EXPECT_EQ(h.fake.printer.printout, "");
    // Back on the selection screen with its help area and selector block.
    EXPECT_TRUE(rowIs(h.fake.screen, 22,
                      "V=VIEW  selected chapter only      T=print TABLE of contents, with a cover page"));
    // Colours 0 and 7 are the selector block on the chosen row; the same text in 7 and 0 is a row
    // without it.
    EXPECT_TRUE(pieceIs(h.fake.screen, 9, 12, " CHAPTER  7.", 0, 7));
}

TEST(CoverAndContents, QuestionsOnThePromptRowsWhileTheSelectorBlockIsGone) {
    ManualHarness h;
    TextScreen& screen = h.fake.screen;
    bool asked = false;
    h.fake.keyboard.beforeWait = [&] {
        // The hook runs at each wait, but these checks hold just while the pause question stands
        // on row 22. The flag lets them run once, and the check after the run proves that they ran
        // at all.
        if (asked || !rowIs(screen, 22, PauseQuestion))
            return;
        asked = true;
        EXPECT_TRUE(rowIs(screen, 21, EscLine));
        EXPECT_TRUE(pieceIs(screen, 21, 1, "Press the ", 7, 0));
        EXPECT_TRUE(pieceIs(screen, 21, 11, "Esc", 15, 0));
        EXPECT_TRUE(pieceIs(screen, 21, 14, " key to cancel printing any time.", 7, 0));
        EXPECT_TRUE(rowsBlank(screen, 23, 24));
        EXPECT_TRUE(pieceIs(screen, 9, 12, " CHAPTER  7.", 7, 0)); // no selector block
        EXPECT_TRUE(cursorAt(screen, 22, 50, true));
    };
    // The small t must start the same printout as the capital one.
    h.fake.keyboard.press("tN");
    h.runProgram();
    EXPECT_TRUE(asked);
    EXPECT_EQ(h.fake.printer.printout, expectedWhole());
    EXPECT_TRUE(pieceIs(screen, 9, 12, " CHAPTER  7.", 0, 7)); // drawn again afterwards
}

TEST(CoverAndContents, WithPausingThePagePromptComesBeforeEachPage) {
    ManualHarness h;
    TextScreen& screen = h.fake.screen;
    std::vector<std::size_t> printedAtPrompt;
    h.fake.keyboard.beforeWait = [&] {
        if (rowIs(screen, 24, PagePrompt)) {
            printedAtPrompt.push_back(h.fake.printer.printout.size());
            EXPECT_TRUE(pieceIs(screen, 24, 29, "Enter", 15, 0));
            EXPECT_TRUE(cursorAt(screen, 24, 47, true));
        }
    };
    h.fake.keyboard.press("TY");
    // The x neither prints nor cancels. The program waits again at the same prompt, which is why
    // three waits are recorded for two pages, the last two with the same printout size.
    h.fake.keyboard.pressEnter().press("x").pressEnter(); // a wrong key at the second prompt
    h.runProgram();
    ASSERT_EQ(printedAtPrompt.size(), 3u);
    EXPECT_EQ(printedAtPrompt[0], 0u);
    EXPECT_EQ(printedAtPrompt[1], expectedCover().size() + 1); // after the cover's form feed
    EXPECT_EQ(printedAtPrompt[2], printedAtPrompt[1]);
    EXPECT_EQ(h.fake.printer.printout, expectedWhole());
    EXPECT_TRUE(h.app.pauseBetweenPages);
}

TEST(CoverAndContents, EscAtAPagePromptCancelsWithoutAFurtherFormFeed) {
    ManualHarness h;
    // Enter lets the cover go and Esc answers the second prompt. No Y is queued, as Esc at a page
    // prompt cancels without a further question. The cover's form feed had gone out before that
    // prompt.
    h.fake.keyboard.press("TY").pressEnter().pressEsc();
    h.runProgram();
    EXPECT_EQ(h.fake.printer.printout, expectedCover() + std::string(FF));
    EXPECT_EQ(h.fake.printer.closes, 1);
    EXPECT_EQ(h.fake.printer.cancels, 1);
    EXPECT_TRUE(h.app.messageRowClear); // no fault told
    EXPECT_TRUE(rowsBlank(h.fake.screen, 25, 25));
}

// Without pausing, Esc is looked for at six points; a cancel at each leaves this much.
TEST(CoverAndContents, CancelAtEachOfTheSixPoints) {
    const std::string cover = expectedCover();
    const std::string heading = expectedContentsHeading();
    const std::string entries = expectedContentsEntries();
    const std::string ff(FF);
    // Indexed by the number of looks that pass before Esc turns up. There is no look between two
    // entries of the contents, so a cancel there takes effect after the last one, with the closing
    // form feed left out.
    const std::string left[] = {
        "",                                         // before the cover page
        emptyLines(18),                             // after the 18 empty lines
        cover,                                      // after the cover text
        cover + ff,                                 // before the contents page
        cover + ff + heading,                       // after the heading and rule
        cover + ff + heading + entries,             // after the last entry
    };
    for (int point = 0; point < 6; ++point) {
        // A second Esc at the cancel question counts as yes, so both answers must leave the same
        // printout.
        for (std::string_view answer : {"Y", "\x1b"}) {
            ManualHarness h;
            bool asked = false;
            h.fake.keyboard.beforeWait = [&] {
                asked |= rowIs(h.fake.screen, 24, CancelQuestion);
            };
            h.fake.keyboard.press("TN").typeAhead(plainKey(keys::Esc), point).press(answer);
            h.runProgram();
            EXPECT_TRUE(asked) << "point " << point;
            EXPECT_EQ(h.fake.printer.printout, left[point]) << "point " << point;
            EXPECT_EQ(h.fake.printer.closes, 1);
            EXPECT_EQ(h.fake.printer.cancels, 1);
            EXPECT_TRUE(h.app.messageRowClear);
        }
    }
}

TEST(CoverAndContents, NoAtTheCancelQuestionGoesOn) {
    ManualHarness h;
    TextScreen& screen = h.fake.screen;
    bool asked = false;
    h.fake.keyboard.beforeWait = [&] {
        if (rowIs(screen, 24, CancelQuestion)) {
            asked = true;
            EXPECT_TRUE(rowIs(screen, 21, EscLine));
        }
    };
    // Look 2 comes after the cover text and before its form feed, so going on must still send that
    // form feed and the second page.
    h.fake.keyboard.press("TN").typeAhead(plainKey(keys::Esc), 2).press("N");
    h.runProgram();
    EXPECT_TRUE(asked);
    EXPECT_EQ(h.fake.printer.printout, expectedWhole());
}

TEST(CoverAndContents, OtherKeysDuringPrintingAreDropped) {
    ManualHarness h;
    h.fake.keyboard.press("TN").typeAhead("q", 1).typeAhead(extendedKey(keys::Down), 1);
    h.runProgram();
    EXPECT_EQ(h.fake.printer.printout, expectedWhole());
    EXPECT_EQ(h.fake.speaker.beeps, 0);
    // The keys are taken from the queue during printing and not kept for the selection screen,
    // where Down could otherwise move the selection away from chapter 7.
    EXPECT_TRUE(h.fake.keyboard.empty());
    EXPECT_EQ(h.app.selectedChapter, 7);
}

TEST(CoverAndContents, FaultOnTheContentsPageStopsWithTheAlert) {
    ManualHarness h;
    // Writes: 39 cover lines, the form feed, then the contents lines.
    h.fake.printer.failAtWrite(39 + 1 + 6, ErrorCode::OutOfPaper);
    h.fake.keyboard.press("TN");
    h.runProgram();
    std::string heading = expectedContentsHeading();
    EXPECT_EQ(h.fake.printer.printout, expectedCover() + std::string(FF) + heading +
                                           printed({spaces(12) + "CHAPTER " +
                                                    std::string(Catalogue[1].substr(13))}));
    EXPECT_TRUE(rowIs(h.fake.screen, 25, "Printer fault"));
    EXPECT_TRUE(pieceIs(h.fake.screen, 25, 1, "Printer fault", 31, 0));
    EXPECT_FALSE(h.app.messageRowClear);
    EXPECT_EQ(h.fake.speaker.beeps, 1);
    EXPECT_EQ(h.fake.printer.closes, 1);
    EXPECT_EQ(h.fake.printer.cancels, 0);
    EXPECT_FALSE(h.fake.printer.isOpen);
}

} // namespace
} // namespace qx::testing
