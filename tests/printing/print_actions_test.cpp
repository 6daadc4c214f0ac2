// The P and A actions on the selection screen, with chapter files in the
// directory: loading through the one-chapter cache, the questions, the
// warning, missing files, and faults that stop the printing of all chapters.
#include "printing_fixtures.h"
#include "screen_assertions.h"

#include <gtest/gtest.h>

namespace qx::testing {
namespace {

// NotAvailable is an alert on row 25. ContinueQuestion and Warning both belong to row 24, so the
// tests tell them apart by comparing the text of that row at each keyboard wait.
constexpr std::string_view NotAvailable = "Selected chapter not available.";
constexpr std::string_view ContinueQuestion = "Continue with next chapter (Y=Yes, N=No)?";
constexpr std::string_view Warning =
    "WARNING: You will be printing many pages.  Make sure you have enough paper!";
// The selection starts on chapter 7, so a test that presses no movement key acts on that chapter.
// PgDn goes to row 25, appendix D, and Home to row 1; PgDn and three times Up therefore gives row
// 22, appendix A.
const KeyCode Up = extendedKey(keys::Up), Down = extendedKey(keys::Down),
              PgDn = extendedKey(keys::PageDown), Home = extendedKey(keys::Home);

// Chapter `row` as a file of `lines` generated lines, with a 79-character page head.
void writeChapter(ManualHarness& h, int row, int lines = 30) {
    // The page heads go into the file only: chapterFile puts one before every 22 lines, so 30
    // lines carry two. Loading has to drop them, because onePage expects none in the printout.
    h.fake.files.writeFile(fileName(row), chapterFile(numberedLines(lines)));
}

// The one page of a generated chapter of `lines` lines (text column 1), form feed included.
std::string onePage(int row, int lines = 30) {
    // "CHAPTER " has a trailing blank to match the eight letters of "APPENDIX", so the heading has
    // the same width for both kinds. The result holds only for chapters that fit on one page, at
    // most 56 lines when none of them is empty.
    std::string heading = (row <= 21 ? "CHAPTER " : "APPENDIX") + std::string(headingText(row));
    heading += spaces(20) + std::string(labelField(row)) + ".1";
    std::string page = printed({heading, "", ""});
    for (int n = 1; n <= lines; ++n)
        page += printed({stored(lineText(n))});
    return page + std::string(FF);
}

// Counts how often the chapter's file was opened. This is how the tests see whether a chapter came
// from the buffer or from the directory.
int opens(ManualHarness& h, int row) { return h.fake.files.opens(fileName(row)); }

// The N answers the question about pausing between pages, which comes before the first line is
// printed. Colours 0 on 7 are those of the selected entry, so the piece check shows that the
// selection is still marked on chapter 7 afterwards.
TEST(PrintSelected, PrintsTheSelectedChapterAndKeepsTheSelectorBlock) {
    ManualHarness h;
    writeChapter(h, 7);
    h.fake.keyboard.press("pN");
    h.runProgram();
    EXPECT_EQ(h.fake.printer.printout, onePage(7));
    EXPECT_EQ(h.app.chapterText.loadedChapter, 7);
    EXPECT_TRUE(pieceIs(h.fake.screen, 9, 12, " CHAPTER  7.", 0, 7));
    EXPECT_TRUE(rowIs(h.fake.screen, 23,
                      "P=PRINT selected chapter only      A=print ALL chapters beginning with selected"));
}

// V loads chapter 7 and both printouts then use the buffer, so three actions on one chapter cost a
// single open.
TEST(PrintSelected, AChapterAlreadyHeldIsNotReadAgain) {
    ManualHarness h;
    writeChapter(h, 7);
    h.fake.keyboard.press("V").pressEsc(); // view it first
    h.fake.keyboard.press("PN").press("PN");
    h.runProgram();
    EXPECT_EQ(opens(h, 7), 1);
    EXPECT_EQ(h.fake.printer.printout, onePage(7) + onePage(7));
}

// P reads the chapter before it asks its question, so Esc leaves chapter 8 in the buffer although
// the printer was never opened. The buffer holds one chapter: reading 8 pushed out 7, which is why
// going back to 7 opens its file a second time.
TEST(PrintSelected, EscAtTheQuestionKeepsTheNewChapterHeldForTheViewer) {
    ManualHarness h;
    writeChapter(h, 7);
    writeChapter(h, 8, 12);
    h.fake.keyboard.press("V").pressEsc();           // chapter 7 held
    h.fake.keyboard.press(Down).press("P").pressEsc(); // chapter 8 read, nothing printed
    h.fake.keyboard.press("V").pressEsc();           // shown without reading
    h.fake.keyboard.press(Up).press("V").pressEsc(); // chapter 7 read again
    h.runProgram();
    EXPECT_EQ(h.fake.printer.opens, 0);
    EXPECT_EQ(h.fake.printer.printout, "");
    EXPECT_EQ(opens(h, 8), 1);
    EXPECT_EQ(opens(h, 7), 2);
    EXPECT_EQ(h.app.chapterText.loadedChapter, 7);
}

// The load fails before the question and before the printer is opened, so a single P is the whole
// input. A loadedChapter of -1 means that the buffer holds no chapter.
TEST(PrintSelected, AMissingFilePrintsNothing) {
    ManualHarness h;
    h.fake.keyboard.press("P");
    h.runProgram();
    EXPECT_EQ(h.fake.printer.opens, 0);
    EXPECT_TRUE(rowIs(h.fake.screen, 25, NotAvailable));
    EXPECT_EQ(h.app.chapterText.loadedChapter, -1);
    EXPECT_TRUE(pieceIs(h.fake.screen, 9, 12, " CHAPTER  7.", 0, 7));
}

TEST(PrintSelected, AFaultLeavesTheAlertAndTheScreenCarriesOn) {
    ManualHarness h;
    writeChapter(h, 7);
    h.fake.printer.failAtWrite(8, ErrorCode::DeviceTimeout);
    h.fake.keyboard.press("PN");
    h.runProgram();
    EXPECT_EQ(h.fake.printer.printout, onePage(7).substr(0, 81 + 4 + 4 * 81));
    EXPECT_TRUE(rowIs(h.fake.screen, 25, "Printer fault"));
    EXPECT_FALSE(h.app.messageRowClear);
    EXPECT_FALSE(h.fake.printer.isOpen);
    EXPECT_TRUE(cursorAt(h.fake.screen, 24, 45, true)); // waiting on the selection screen
}

// DeviceIoError is not among the codes taken as a printer fault, so it does not stop at an alert
// on row 25 but ends the program with the report. Write 2 is the first empty line below the
// heading.
TEST(PrintSelected, AnyOtherFailureEndsInTheRunTimeErrorReport) {
    ManualHarness h;
    writeChapter(h, 7);
    h.fake.printer.failAtWrite(2, ErrorCode::DeviceIoError);
    h.fake.keyboard.press("PN");
    h.runProgram();
    EXPECT_TRUE(rowIs(h.fake.screen, 20,
                      "PROGRAM QX3.00 HAS ENDED ABNORMALLY DUE TO A RUN TIME ERROR  57  AT LINE 60301. "));
}

// The generated file goes past both limits of the buffer: every third line gets 150 more
// characters, and there are 350 lines where 299 are kept. The other lines carry control and high
// bytes, which must reach the printer unchanged.
TEST(PrintSelected, ABadFilePrintsItsBytesCutTo79AndNoMoreThan299Lines) {
    ManualHarness h;
    std::vector<std::string> lines;
    for (int n = 1; n <= 350; ++n)
        lines.push_back(n % 3 == 0 ? lineText(n) + std::string(150, '=') : lineText(n) + "\x01\x1b[31m\x9b\xff");
    h.fake.files.writeFile(fileName(7), chapterFile(lines));
    h.fake.keyboard.press("PN");
    h.runProgram();
    const std::string& out = h.fake.printer.printout;
    ASSERT_EQ(h.app.chapterText.lineCount, 299);
    // The heading, two empty lines and the 299 lines, each of its 79 stored characters.
    std::string text;
    for (int n = 1; n <= 299; ++n)
        text += stored(lines[static_cast<std::size_t>(n - 1)]).substr(0, 79) + "\r\n";
    std::string withoutBreaks;
    std::size_t at = 0;
    int pages = 0;
    // Takes the printout apart at its form feeds and drops the heading of each page, so that the
    // remaining text can be compared as one piece. The last page must end in a form feed too,
    // since that is what brings `at` to the end of the printout. The first three CR LF in a row
    // are the end of the heading and the two empty lines; text lines are padded to 79 characters
    // and cannot produce them earlier.
    while (at < out.size()) {
        std::size_t end = out.find('\f', at);
        std::string page = out.substr(at, end - at);
        std::size_t body = page.find("\r\n\r\n\r\n");
        ASSERT_NE(body, std::string::npos);
        withoutBreaks += page.substr(body + 6);
        at = end + 1;
        ++pages;
    }
    EXPECT_EQ(pages, 6); // 56 lines to a page: no empty line to break at
    EXPECT_EQ(withoutBreaks, text);
}

// The chapters have 32, 33, 34 and 35 lines, so a chapter printed from a stale buffer would not
// match. The question is answered once for all four, but each chapter is a printout of its own
// with its own open and close. The selection moves along and stays on the last chapter printed.
TEST(PrintAll, FromAppendixAPrintsTheFourAppendicesWithoutWarning) {
    ManualHarness h;
    for (int row = 22; row <= 25; ++row)
        writeChapter(h, row, 10 + row);
    bool warned = false;
    h.fake.keyboard.beforeWait = [&] { warned |= rowOf(h.fake.screen, 24).starts_with("WARNING"); };
    h.fake.keyboard.press(PgDn).press(Up).press(Up).press(Up).press("aN");
    h.runProgram();
    EXPECT_FALSE(warned);
    EXPECT_EQ(h.fake.printer.printout, onePage(22, 32) + onePage(23, 33) + onePage(24, 34) + onePage(25, 35));
    EXPECT_EQ(h.fake.printer.opens, 4);
    EXPECT_EQ(h.fake.printer.closes, 4);
    EXPECT_EQ(h.app.selectedChapter, 25);
    EXPECT_EQ(h.app.chapterText.loadedChapter, 25);
    EXPECT_TRUE(pieceIs(h.fake.screen, 19, 12, " APPENDIX D.", 0, 7));
    EXPECT_TRUE(pieceIs(h.fake.screen, 16, 12, " APPENDIX A.", 7, 0));
}

TEST(PrintAll, WarningOnRow24ForNumberedChaptersOnly) {
    // "WARNING:" in the alert colour without its blink, the rest in the normal
    // colours. In scheme 0 the alert and the highlight colour are both white;
    // in scheme 2 the alert is light red, the highlight yellow.
    struct Scheme {
        char digit;
        int alert, normal, background;
    };
    for (Scheme scheme : {Scheme{'0', 15, 7, 0}, Scheme{'2', 12, 15, 1}}) {
        // Three times Up from row 25 selects row 22, the first appendix, and four times selects
        // row 21, the last numbered chapter. The two runs thus lie on either side of the limit for
        // the warning.
        for (int ups : {3, 4}) {
            ManualHarness h(scheme.digit);
            TextScreen& screen = h.fake.screen;
            bool warned = false;
            // Looks only while the pause question stands on row 22, since the warning is shown
            // together with it. No chapter files are written here, so the warning cannot depend on
            // a successful load.
            h.fake.keyboard.beforeWait = [&] {
                if (!rowIs(screen, 22, PauseQuestion))
                    return;
                warned = rowIs(screen, 24, Warning);
                if (warned) {
                    EXPECT_TRUE(pieceIs(screen, 24, 1, "WARNING:", scheme.alert, scheme.background));
                    EXPECT_FALSE(blinks(screen.cell(24, 1).attribute));
                    EXPECT_TRUE(pieceIs(screen, 24, 9, Warning.substr(8), scheme.normal,
                                        scheme.background));
                }
            };
            h.fake.keyboard.press(PgDn);
            for (int i = 0; i < ups; ++i)
                h.fake.keyboard.press(Up);
            h.fake.keyboard.press("A").pressEsc();
            h.runProgram();
            EXPECT_EQ(warned, ups == 4) << "selected " << h.app.selectedChapter;
            EXPECT_EQ(h.fake.printer.opens, 0);
        }
    }
}

TEST(PrintAll, TheWarningIsBlankedWithTheQuestion) {
    ManualHarness h;
    writeChapter(h, 7, 5);
    bool blankedWhilePrinting = true;
    h.fake.keyboard.press("AN");
    // By the time of the cancel question row 24 holds that question instead of the warning, so
    // only rows 22 and 23 are left to check for blanks.
    h.fake.keyboard.beforeWait = [&] {
        if (rowIs(h.fake.screen, 24, CancelQuestion))
            blankedWhilePrinting = rowsBlank(h.fake.screen, 22, 23);
    };
    // Esc during chapter 7, then Y: nothing after it is read.
    h.fake.keyboard.typeAhead(plainKey(keys::Esc), 3).press("Y");
    h.runProgram();
    EXPECT_TRUE(blankedWhilePrinting);
    EXPECT_EQ(opens(h, 8), 0);
    EXPECT_EQ(h.app.selectedChapter, 7);
    EXPECT_EQ(h.app.chapterText.loadedChapter, 7);
}

// Cover and contents go out together as one printout, which makes 26 opens from chapter 1 with its
// 25 chapters. Starting at chapter 2 leaves out both them and chapter 1, which makes 24.
TEST(PrintAll, FromChapterOneTheCoverAndContentsComeFirst) {
    for (int start : {1, 2}) {
        ManualHarness h;
        for (int row = 1; row <= 25; ++row)
            writeChapter(h, row, 3);
        h.fake.keyboard.press(Home);
        if (start == 2)
            h.fake.keyboard.press(Down);
        h.fake.keyboard.press("AN");
        h.runProgram();
        const std::string& out = h.fake.printer.printout;
        std::string chapters;
        for (int row = start; row <= 25; ++row)
            chapters += onePage(row, 3);
        // Without this check a printout that is too short would make the unsigned subtraction
        // below wrap around.
        ASSERT_GE(out.size(), chapters.size());
        EXPECT_EQ(out.substr(out.size() - chapters.size()), chapters);
        std::string before = out.substr(0, out.size() - chapters.size());
        if (start == 1) {
            EXPECT_TRUE(before.starts_with(emptyLines(18) + spaces(33) + "Q U O R V E X\r\n"));
            EXPECT_NE(before.find("TABLE OF CONTENTS"), std::string::npos);
            EXPECT_EQ(h.fake.printer.opens, 26);
        } else {
            EXPECT_EQ(before, "");
            EXPECT_EQ(h.fake.printer.opens, 24);
        }
        EXPECT_EQ(h.app.selectedChapter, 25);
        EXPECT_EQ(h.app.firstListed, 9); // the list scrolled with the printout
    }
}

TEST(PrintTitles, EachPrintoutIsNamedForWhatItHolds) {
    const std::string manual = "QUORVEX 3.00 user manual - ";
    struct Case {
        std::vector<KeyCode> keys;
        std::vector<std::string> titles;
    };
    // The titles use the number for rows up to 21 and the letter for the appendices: three times
    // Down from chapter 7 gives "chapter 10", and row 24 gives "appendix C". Cover and contents
    // share the title "table of contents", whether they come from T or from A at chapter 1.
    const Case cases[] = {
        {{plainKey('P'), plainKey('N')}, {manual + "chapter 7"}},
        {{Down, Down, Down, plainKey('p'), plainKey('n')}, {manual + "chapter 10"}},
        {{plainKey('T'), plainKey('N')}, {manual + "table of contents"}},
        {{PgDn, Up, plainKey('A'), plainKey('N')},
         {manual + "appendix C", manual + "appendix D"}},
        {{Home, plainKey('A'), plainKey('N')},
         {manual + "table of contents", manual + "chapter 1", manual + "chapter 2", manual + "chapter 3"}},
    };
    for (const Case& c : cases) {
        ManualHarness h;
        for (int row = 1; row <= 25; ++row)
            writeChapter(h, row, 3);
        for (KeyCode key : c.keys)
            h.fake.keyboard.press(key);
        h.runProgram();
        std::vector<std::string> titles = h.fake.printer.titles;
        if (titles.size() > c.titles.size())
            titles.resize(c.titles.size()); // all chapters from chapter 1: the first few
        EXPECT_EQ(titles, c.titles);
    }
}

// With A from chapter 1 the chapter's file is read only after the cover and contents are finished.
// A cancel or a fault there therefore leaves it unopened.
TEST(PrintAll, CancelOrFaultInTheCoverPrintsNoChapter) {
    ManualHarness cancelled;
    writeChapter(cancelled, 1);
    cancelled.fake.keyboard.press(Home).press("AN").typeAhead(plainKey(keys::Esc), 2).press("Y");
    cancelled.runProgram();
    EXPECT_EQ(opens(cancelled, 1), 0);
    EXPECT_EQ(cancelled.fake.printer.opens, 1);

    ManualHarness faulted;
    writeChapter(faulted, 1);
    faulted.fake.printer.failAtWrite(30, ErrorCode::OutOfPaper);
    faulted.fake.keyboard.press(Home).press("AN");
    faulted.runProgram();
    EXPECT_EQ(opens(faulted, 1), 0);
    EXPECT_TRUE(rowIs(faulted.fake.screen, 25, "Printer fault"));
}

TEST(PrintAll, AFaultStopsBeforeTheNextChapter) {
    ManualHarness h;
    for (int row = 22; row <= 25; ++row)
        writeChapter(h, row);
    // Chapter 22 takes 34 writes; the fault comes in chapter 23.
    h.fake.printer.failAtWrite(34 + 10, ErrorCode::DeviceFault);
    h.fake.keyboard.press(PgDn).press(Up).press(Up).press(Up).press("AN");
    h.runProgram();
    EXPECT_EQ(h.fake.printer.printout.substr(0, onePage(22).size()), onePage(22));
    EXPECT_EQ(h.fake.printer.opens, 2);
    EXPECT_EQ(opens(h, 24), 0);
    EXPECT_EQ(h.app.selectedChapter, 23);
    EXPECT_EQ(h.app.chapterText.loadedChapter, 23);
    EXPECT_TRUE(rowIs(h.fake.screen, 25, "Printer fault"));
}

// All of chapter 22 has been written when the close fails, so its printout is complete, yet the
// fault counts like one in a write and chapter 23 is not begun.
TEST(PrintAll, AFaultAtCloseAlsoStopsIt) {
    ManualHarness h;
    for (int row = 22; row <= 25; ++row)
        writeChapter(h, row);
    h.fake.printer.failClose = ErrorCode::DeviceFault;
    h.fake.keyboard.press(PgDn).press(Up).press(Up).press(Up).press("AN");
    h.runProgram();
    EXPECT_EQ(h.fake.printer.printout, onePage(22));
    EXPECT_EQ(h.app.selectedChapter, 22);
    EXPECT_TRUE(rowIs(h.fake.screen, 25, "Printer fault"));
}

TEST(PrintAll, ACancelWhileTheSpoolerDoesNotEndStopsBeforeTheNextChapter) {
    ManualHarness h;
    for (int row = 22; row <= 25; ++row)
        writeChapter(h, row);
    // The close of chapter 22 waits; Esc comes at its first look, after the
    // 33 looks of the page (its prompt, the heading, 30 lines, the end).
    h.fake.printer.stallAtClose(10);
    h.fake.keyboard.press(PgDn).press(Up).press(Up).press(Up).press("AN");
    h.fake.keyboard.typeAhead(plainKey(keys::Esc), 33).press("Y");
    h.runProgram();
    // The stall would last ten calls, but Y gives up the wait at the first. The page was already
    // written in full, and as a cancel is no fault, row 25 stays blank.
    EXPECT_EQ(h.fake.printer.hookCalls, 1);
    EXPECT_EQ(h.fake.printer.printout, onePage(22));
    EXPECT_EQ(h.fake.printer.opens, 1);
    EXPECT_EQ(opens(h, 23), 0);
    EXPECT_EQ(h.app.selectedChapter, 22);
    EXPECT_TRUE(rowsBlank(h.fake.screen, 25, 25));
}

// Esc at the question counts as N. The selection moves to chapter 23 before its load is tried, so
// it stays there when the user stops; the failed load has also emptied the buffer, hence -1. After
// Y the printing goes on with 24.
TEST(PrintAll, AMissingMiddleChapterAsksWhetherToGoOn) {
    for (std::string_view answer : {"Y", "N", "\x1b"}) {
        ManualHarness h;
        writeChapter(h, 22);
        writeChapter(h, 24);
        writeChapter(h, 25);
        bool asked = false;
        h.fake.keyboard.beforeWait = [&] {
            if (rowIs(h.fake.screen, 24, ContinueQuestion)) {
                asked = true;
                EXPECT_TRUE(rowIs(h.fake.screen, 25, NotAvailable));
                EXPECT_EQ(h.app.selectedChapter, 23);
            }
        };
        h.fake.keyboard.press(PgDn).press(Up).press(Up).press(Up).press("AN").press(answer);
        h.runProgram();
        EXPECT_TRUE(asked);
        if (answer == "Y") {
            EXPECT_EQ(h.fake.printer.printout, onePage(22) + onePage(24) + onePage(25));
            EXPECT_EQ(h.app.selectedChapter, 25);
            EXPECT_EQ(h.app.chapterText.loadedChapter, 25);
        } else {
            EXPECT_EQ(h.fake.printer.printout, onePage(22));
            EXPECT_EQ(h.app.selectedChapter, 23);
            EXPECT_EQ(h.app.chapterText.loadedChapter, -1);
        }
        EXPECT_TRUE(rowsBlank(h.fake.screen, 25, 25)); // the answer's key took the alert away
    }
}

// With no chapter after 25 there is nothing to continue with, so the question is left out. No key
// is then read to clear row 25, and the alert is still there at the end.
TEST(PrintAll, AMissingLastChapterEndsWithoutTheQuestion) {
    ManualHarness h;
    writeChapter(h, 24);
    bool asked = false;
    h.fake.keyboard.beforeWait = [&] { asked |= rowIs(h.fake.screen, 24, ContinueQuestion); };
    h.fake.keyboard.press(PgDn).press(Up).press("AN");
    h.runProgram();
    EXPECT_FALSE(asked);
    EXPECT_EQ(h.fake.printer.printout, onePage(24));
    EXPECT_TRUE(rowIs(h.fake.screen, 25, NotAvailable));
    EXPECT_EQ(h.app.selectedChapter, 25);
    EXPECT_EQ(h.app.chapterText.loadedChapter, -1);
}

TEST(PrintAll, ThePauseChoiceHoldsForEveryChapter) {
    ManualHarness h;
    writeChapter(h, 24, 60);
    writeChapter(h, 25);
    int prompts = 0;
    h.fake.keyboard.beforeWait = [&] { prompts += rowIs(h.fake.screen, 24, PagePrompt); };
    h.fake.keyboard.press(PgDn).press(Up).press("AY");
    h.fake.keyboard.pressEnter().pressEnter().pressEnter(); // two pages of 24, one of 25
    h.runProgram();
    EXPECT_EQ(prompts, 3);
    EXPECT_EQ(h.fake.printer.opens, 2);
    EXPECT_EQ(h.app.selectedChapter, 25);
}

} // namespace
} // namespace qx::testing
