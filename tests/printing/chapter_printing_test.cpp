// Chapter pages: the heading line, the text lines and the page-break rule,
// printed from a chapter put straight into the buffer.
#include "printing_fixtures.h"
#include "screen_assertions.h"

#include <gtest/gtest.h>

#include <utility>

namespace qx::testing {
namespace {

constexpr std::string_view Chapter7 = "CHAPTER  7.   USER'S MANUAL: HOW TO DISPLAY AND PRINT ";

// A one-digit page gives 79 characters: 54 of title with its trailing space, 20 spaces, 4 for "
// 7." and the digit. A two-digit page makes the line one longer, as the number starts at a fixed
// column.
std::string headingColumn1(int page) { return std::string(Chapter7) + spaces(20) + "  7." + std::to_string(page); }

// One page: heading, two empty lines, the lines as printed.
std::string pageOf(const std::string& heading, const std::vector<std::string>& lines) {
    // No form feed is added here, so a test whose printout stops in mid-page can compare with this
    // directly; the others append FF themselves or go through withFormFeeds.
    std::string page = printed({heading, "", ""});
    for (const std::string& line : lines)
        page += line + "\r\n";
    return page;
}

std::string withFormFeeds(const std::vector<std::string>& pages) {
    std::string out;
    // A form feed goes between pages and one more after the last, so n pages give n form feeds:
    // two pages come out as page 1, FF, page 2, FF.
    for (std::size_t i = 0; i < pages.size(); ++i)
        out += (i > 0 ? std::string(FF) : std::string()) + pages[i];
    return out + std::string(FF);
}

// One chapter printout in its own program. The constructor fills the buffer; keys and printer
// failures must be scripted on h before print() is called, since print() runs the program to its
// end.
struct ChapterRun {
    ProgramHarness h;
    ChapterRun(const std::vector<std::string>& lines, int textColumn) {
        fillChapter(h.app.chapterText, lines, textColumn);
    }
    // The result refers to the fake printer's own string inside h, so it is valid as long as this
    // ChapterRun lives.
    const std::string& print(int row = 7) {
        h.run([&] { printChapter(h.app, row); });
        return h.fake.printer.printout;
    }
};

TEST(ChapterPages, PageBreakRule) {
    struct Case {
        std::string_view what;
        int lineCount;
        std::initializer_list<int> empty;
        std::vector<std::pair<int, int>> pages; // first and last line of each page
    };
    const Case cases[] = {
        {"56 lines fit one page", 56, {}, {{1, 56}}},
        {"57 lines, line 56 empty", 57, {56}, {{1, 55}, {57, 57}}},
        {"no empty line among 2 to 56", 70, {}, {{1, 56}, {57, 70}}},
        {"empty lines at the break are skipped", 70, {30, 56, 57, 58}, {{1, 55}, {59, 70}}},
        {"a break inside a run of empty lines", 80, {40, 55, 56}, {{1, 54}, {57, 80}}},
        {"only empty lines after the break", 58, {57, 58}, {{1, 56}}},
        {"only empty lines between first line and break", 60, {2}, {{1, 56}, {57, 60}}},
        {"an empty first line", 10, {1}, {{1, 10}}},
        {"one line", 1, {}, {{1, 1}}},
    };
    for (const Case& c : cases) {
        // Line numbers in the table count from 1, and both ends of a page's range are printed.
        // Lines between two ranges must appear on neither page, which the whole-printout
        // comparison below proves.
        ChapterRun run(numberedLines(c.lineCount, c.empty), 1);
        std::vector<std::string> pages;
        for (std::size_t p = 0; p < c.pages.size(); ++p) {
            std::vector<std::string> lines;
            for (int n = c.pages[p].first; n <= c.pages[p].second; ++n) {
                bool isEmpty = false;
                for (int e : c.empty)
                    isEmpty |= e == n;
                // Empty lines inside a page stay empty, while text lines are expected at their
                // full stored width of 79.
                lines.push_back(isEmpty ? "" : stored(lineText(n)));
            }
            pages.push_back(pageOf(headingColumn1(static_cast<int>(p) + 1), lines));
        }
        EXPECT_EQ(run.print(), withFormFeeds(pages)) << c.what;
        EXPECT_EQ(run.h.fake.printer.closes, 1) << c.what;
        EXPECT_EQ(run.h.fake.printer.cancels, 0) << c.what;
        EXPECT_EQ(run.h.app.chapterText.loadedChapter, 7) << c.what;
    }
}

// Row 22 is appendix A, so the row picks both the word and the number. Titles differ in length,
// but the spaces before the page number make up for it, so the heading ends at column 79 for text
// column 1 and at column 76 for text column 5.
TEST(ChapterPages, HeadingsByTextColumnAndKind) {
    struct Case {
        int row;
        int textColumn;
        std::string_view heading;
    };
    const Case cases[] = {
        {7, 1, "CHAPTER  7.   USER'S MANUAL: HOW TO DISPLAY AND PRINT                       7.1"},
        {7, 5, "    CHAPTER  7.   USER'S MANUAL: HOW TO DISPLAY AND PRINT                7.1"},
        {22, 5, "    APPENDIX A.   GLOSSARY OF COMPUTER TERMINOLOGY                       A.1"},
        {22, 1, "APPENDIX A.   GLOSSARY OF COMPUTER TERMINOLOGY                              A.1"},
        {10, 5, "    CHAPTER 10.   PORTFOLIO LIST: SELECTING FOR REPORTS                 10.1"},
    };
    for (const Case& c : cases) {
        ChapterRun run({"Some text"}, c.textColumn);
        // Text column 5 puts four spaces before the first 72 characters, which makes 76, the same
        // right edge as the heading.
        std::string body = c.textColumn == 1 ? stored("Some text") : "    " + stored("Some text").substr(0, 72);
        EXPECT_EQ(run.print(c.row), printed({c.heading, "", "", body}) + std::string(FF));
        EXPECT_EQ(c.heading.size(), c.textColumn == 1 ? 79u : 76u);
    }
}

TEST(ChapterPages, IndentedLinesPrintTheirFirst72Characters) {
    std::string full;
    // The 79 characters differ from one another, so a shifted start or a cut at the wrong column
    // changes the result; a row of equal characters would hide a shift.
    for (int i = 0; i < 79; ++i)
        full += static_cast<char>('!' + i);
    ChapterRun run({full, "", "short"}, 5);
    std::string expected = printed({"    CHAPTER  7.   USER'S MANUAL: HOW TO DISPLAY AND PRINT                7.1", "",
                                    "", "    " + full.substr(0, 72), "", "    " + stored("short").substr(0, 72)});
    EXPECT_EQ(run.print(), expected + std::string(FF));
}

TEST(ChapterPages, ColumnOneLinesPrintAll79CharactersAndBytesPassUnchanged) {
    // The space after \xdb ends that escape. The letters c, a and f are hex digits and would
    // otherwise be read as part of it.
    std::string bytes = "\x01\x1b[2J\t\x7f\xb3\xdb caf\x82";
    std::string full(79, '#');
    ChapterRun run({bytes, full}, 1);
    EXPECT_EQ(run.print(), pageOf(headingColumn1(1), {stored(bytes), full}) + std::string(FF));
}

TEST(ChapterPages, PageNumbersAboveNineKeepAllTheirDigits) {
    // Periods of 59 lines make a 2-line page and a 55-line page: 299 lines, 11 pages.
    std::vector<std::string> lines = numberedLines(299);
    for (int f = 1; f + 58 <= 299; f += 59) {
        lines[static_cast<std::size_t>(f + 2 - 1)].clear();
        lines[static_cast<std::size_t>(f + 58 - 1)].clear();
    }
    ChapterRun run(lines, 5);
    const std::string& out = run.print();
    int formFeeds = 0;
    for (char c : out)
        formFeeds += c == '\f';
    EXPECT_EQ(formFeeds, 11);
    // The stem stops before the page number, so pages 9, 10 and 11 are looked for with the same
    // spacing: the extra digit goes to the right.
    std::string stem = "    " + std::string(Chapter7) + spaces(13) + "  7.";
    EXPECT_NE(out.find("\f" + stem + "9\r\n"), std::string::npos);
    EXPECT_NE(out.find("\f" + stem + "10\r\n"), std::string::npos);
    // Page 11 holds lines 296 to 299.
    std::size_t last = out.find("\f" + stem + "11\r\n\r\n\r\n");
    ASSERT_NE(last, std::string::npos);
    std::string tail = out.substr(last + 1 + stem.size() + 2 + 6);
    EXPECT_EQ(tail, printed({"    " + stored(lineText(296)).substr(0, 72), "    " + stored(lineText(297)).substr(0, 72),
                             "    " + stored(lineText(298)).substr(0, 72), "    " + stored(lineText(299)).substr(0, 72)}) +
                        std::string(FF));
}

TEST(ChapterPages, FindPageEndFollowsTheBreakRule) {
    ChapterText text;
    fillChapter(text, numberedLines(200, {60, 100, 101, 170}), 1);
    EXPECT_EQ(findPageEnd(text, 1), 56);    // no empty line in reach
    EXPECT_EQ(findPageEnd(text, 10), 59);   // break at 60
    EXPECT_EQ(findPageEnd(text, 61), 99);   // highest empty 101, run 100-101
    EXPECT_EQ(findPageEnd(text, 102), 157); // full
    EXPECT_EQ(findPageEnd(text, 115), 169);
    EXPECT_EQ(findPageEnd(text, 171), 200); // last page
    EXPECT_EQ(findPageEnd(text, 99), 99 + 55); // only empty lines before the break: full
}

TEST(ChapterPages, PollsAfterTheHeadingAfterEachLineAndAtTheEnd) {
    // A cancel at the n-th look without pausing leaves this many printed lines.
    struct Case {
        int look;
        int lines; // heading + two empty lines + text lines
        bool formFeedsBefore;
    };
    const Case cases[] = {
        {0, 0, false}, // the first page's prompt
        {1, 3, false}, // after the heading and two empty lines
        {2, 4, false}, // after text line 1
        {57, 59, false}, // after line 56, the page's last
        {58, 59, true},  // before page 2
    };
    for (const Case& c : cases) {
        ChapterRun run(numberedLines(60), 1);
        // The Esc turns up at the given look, and Y answers the cancel question it brings. Look n
        // from 2 to 57 comes after text line n - 1.
        run.h.fake.keyboard.typeAhead(plainKey(keys::Esc), c.look).press("Y");
        const std::string& out = run.print();
        int lines = 0;
        // Written as i + 1 < size because the printout is empty at look 0, where size() - 1 would
        // wrap round to a huge number.
        for (std::size_t i = 0; i + 1 < out.size(); ++i)
            lines += out[i] == '\r' && out[i + 1] == '\n';
        EXPECT_EQ(lines, c.lines) << "look " << c.look;
        EXPECT_EQ(out.find('\f') != std::string::npos, c.formFeedsBefore) << "look " << c.look;
        // At look 58 page 1 has had its form feed, and the cancel must not send another; at the
        // earlier looks there must be none.
        EXPECT_EQ(!out.empty() && out.back() == '\f', c.formFeedsBefore) << "look " << c.look;
        EXPECT_TRUE(run.h.app.escPressed);
        EXPECT_EQ(run.h.fake.printer.closes, 1);
        EXPECT_EQ(run.h.fake.printer.cancels, 1);
    }
}

TEST(ChapterPages, EscThenNoPrintsOnFromTheNextLine) {
    ChapterRun run(numberedLines(60), 1);
    run.h.fake.keyboard.typeAhead(plainKey(keys::Esc), 20).press("N");
    ChapterRun plain(numberedLines(60), 1);
    EXPECT_EQ(run.print(), plain.print());
    EXPECT_FALSE(run.h.app.escPressed);
    EXPECT_TRUE(rowsBlank(run.h.fake.screen, 24, 24));
}

TEST(ChapterPages, FaultInTheMiddleOfAPage) {
    ChapterRun run(numberedLines(60), 1);
    run.h.fake.printer.failAtWrite(10, ErrorCode::OutOfPaper);
    std::vector<std::string> lines;
    for (int n = 1; n <= 6; ++n)
        lines.push_back(stored(lineText(n)));
    EXPECT_EQ(run.print(), pageOf(headingColumn1(1), lines));
    EXPECT_TRUE(rowIs(run.h.fake.screen, 25, "Printer fault"));
    EXPECT_FALSE(run.h.app.messageRowClear);
    EXPECT_FALSE(run.h.app.escPressed);
    EXPECT_EQ(run.h.fake.printer.closes, 1);
    // A fault closes the printout without cancelling it, unlike a cancel by Esc, which counts as
    // one of each.
    EXPECT_EQ(run.h.fake.printer.cancels, 0);
    EXPECT_EQ(run.h.fake.speaker.beeps, 1);
    EXPECT_EQ(run.h.app.chapterText.loadedChapter, 7);
}

TEST(ChapterPages, EachPrinterConditionIsAFaultAndSoIsAFailedClose) {
    for (ErrorCode code : {ErrorCode::DeviceTimeout, ErrorCode::DeviceFault, ErrorCode::OutOfPaper}) {
        ChapterRun atWrite(numberedLines(5), 1);
        atWrite.h.fake.printer.failAtWrite(1, code);
        EXPECT_EQ(atWrite.print(), "");
        EXPECT_TRUE(rowIs(atWrite.h.fake.screen, 25, "Printer fault"));

        ChapterRun atClose(numberedLines(5), 1);
        atClose.h.fake.printer.failClose = code;
        // The whole page is out before the close fails: three line ends of the heading part, five
        // lines of 79 + 2, the 79 of the heading and the form feed, 491 bytes.
        EXPECT_EQ(atClose.print().size(), 3u * 2 + 5u * 81 + 79 + 1);
        EXPECT_TRUE(rowIs(atClose.h.fake.screen, 25, "Printer fault"));
        EXPECT_FALSE(atClose.h.app.messageRowClear);
        EXPECT_EQ(atClose.h.fake.speaker.beeps, 1);
    }
}

TEST(ChapterPages, OtherFailuresAreHandedOn) {
    ProgramHarness h;
    fillChapter(h.app.chapterText, numberedLines(5), 1);
    // This code is not among the three that count as a printer fault, so printChapter lets the
    // Failure through and leaves the message row alone.
    h.fake.printer.failAtWrite(2, ErrorCode::DeviceIoError);
    Failure caught{};
    bool thrown = false;
    h.run([&] {
        try {
            printChapter(h.app, 7);
        } catch (const Failure& f) {
            caught = f;
            thrown = true;
        }
    });
    EXPECT_TRUE(thrown);
    EXPECT_EQ(caught.code, ErrorCode::DeviceIoError);
    EXPECT_EQ(caught.location, 60301);
    EXPECT_TRUE(h.app.messageRowClear);

    ProgramHarness opening;
    // DeviceFault during a write is told as a printer fault, but the same code from the open is
    // handed on, with a location of its own.
    opening.fake.printer.failOpen = ErrorCode::DeviceFault;
    thrown = false;
    opening.run([&] {
        try {
            printChapter(opening.app, 7);
        } catch (const Failure& f) {
            caught = f;
            thrown = true;
        }
    });
    EXPECT_TRUE(thrown);
    EXPECT_EQ(caught.location, 60101);
}

} // namespace
} // namespace qx::testing
