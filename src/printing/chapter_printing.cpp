// The P and A actions: the chapter held in ChapterText printed in numbered
// pages of at most 56 text lines under a heading line, broken at the
// paragraph end nearest the foot of the page.
#include "console/console.h"
#include "printing/printer.h"

#include <string>

namespace qx {

namespace {

// Prints stored chapters as paged output, either the selected one or a run from the selection to
// the last. Both actions ask for the print options first and then go through printChapter, which
// opens the printer, has findPageEnd choose where each page stops, and closes the printer or hands
// a Failure to the fault handler. That routine returns nothing, so callers learn how it ended from
// flags in AppContext. The chapter buffer is shared between actions, and loadedChapter records
// whose text it holds, with -1 after a failed load.
constexpr ErrorLocation HeadingSite = 60301;
constexpr ErrorLocation TextSite = 60302;
constexpr ErrorLocation FormFeedSite = 60303;

// The three lines taken off are the heading and the two empty lines that printChapter puts under
// it.
constexpr int TextLinesPerPage = PageLength - 3;
constexpr int IndentedWidth = 72; // characters of a stored line printed from column 5

bool isEmptyLine(const ChapterText& text, int line) {
    return text.lines[static_cast<std::size_t>(line)] == BlankLine;
}

void printHeading(AppContext& app, int row, int pageNumber) {
    const int column = app.chapterText.textColumn;
    std::string heading(static_cast<std::size_t>(column - 1), ' ');
    heading.append(isAppendix(row) ? "APPENDIX" : "CHAPTER ");
    heading.append(headingText(row));
    // Pads or cuts the heading so that the label begins at column 72 when the text is indented,
    // and at column 75 otherwise.
    heading.resize(column > 1 ? 71 : 74, ' ');
    heading.append(labelField(row));
    heading.append(".");
    // A page number above 9 keeps all its digits; the line grows to the right.
    heading.append(std::to_string(pageNumber));
    printLine(app, heading, HeadingSite);
}

void printTextLine(AppContext& app, int line) {
    const std::string& stored = app.chapterText.lines[static_cast<std::size_t>(line)];
    if (stored == BlankLine)
        return printLine(app, "", TextSite);
    if (app.chapterText.textColumn == 1)
        return printLine(app, stored, TextSite);
    std::string indented(4, ' ');
    // Takes at most 72 characters, so with the four spaces in front a line ends at column 76 or
    // earlier; a shorter stored line is taken whole.
    indented.append(stored, 0, IndentedWidth);
    printLine(app, indented, TextSite);
}

void showManyPagesWarning(AppContext& app) {
    app.screen.moveCursor(24, 1);
    // The alert colour without its blink.
    app.screen.setForeground(app.colours.messageForeground & 15);
    app.screen.write("WARNING:");
    writePiece(app, Role::Normal, " You will be printing many pages.  ");
    writePiece(app, Role::Normal, "Make sure you have enough paper!");
}

// A printer fault is recognised by the message row no longer being clear, since the printing
// routines return no result.
bool stoppedByFaultOrCancel(const AppContext& app) {
    return !app.messageRowClear || app.escPressed;
}

} // namespace

int findPageEnd(const ChapterText& text, int first) {
    const int full = first + TextLinesPerPage - 1;
    if (full >= text.lineCount)
        return text.lineCount;
    int pageBreak = 0;
    for (int line = full; line > first; --line) {
        if (isEmptyLine(text, line)) {
            pageBreak = line;
            break;
        }
    }
    if (pageBreak == 0)
        return full;
    // Steps back over a run of empty lines, so that the page ends on text.
    for (int line = pageBreak - 1; line > first; --line)
        if (!isEmptyLine(text, line))
            return line;
    // Only empty lines between the first line and the break: rather than a
    // page of one line, the page is filled as if there were no break.
    return full;
}

void printChapter(AppContext& app, int row) {
    openPrinter(app, chapterPrintoutTitle(row));
    app.chapterText.loadedChapter = row;
    const ChapterText& text = app.chapterText;
    int current = 1;
    int pageEnd = 0;
    int pageNumber = 0;
    try {
        for (;;) {
            // Pages are separated here, before every page but the first; the feed after the last
            // page is sent below the loop.
            if (pageNumber > 0)
                printFormFeed(app, FormFeedSite);
            beginPrinterPage(app);
            if (app.escPressed)
                return closePrinter(app);
            ++pageNumber;
            printHeading(app, row, pageNumber);
            printLine(app, "", HeadingSite);
            printLine(app, "", HeadingSite);
            pollPrintCancel(app);
            if (app.escPressed)
                return closePrinter(app);
            pageEnd = findPageEnd(text, current);
            for (; current <= pageEnd; ++current) {
                printTextLine(app, current);
                pollPrintCancel(app);
                if (app.escPressed)
                    return closePrinter(app);
            }
            if (pageEnd == text.lineCount)
                break;
            // Drops the empty lines at the break, so that the next page starts with text. If
            // nothing but empty lines remains, the loop ends here rather than printing a page with
            // only a heading.
            while (current <= text.lineCount && isEmptyLine(text, current))
                ++current;
            if (current > text.lineCount)
                break;
        }
        pollPrintCancel(app);
        if (app.escPressed)
            return closePrinter(app);
        printFormFeed(app, FormFeedSite);
    } catch (const Failure& failure) {
        return handlePrinterFault(app, failure);
    }
    closePrinter(app);
}

ActionOutcome printSelectedChapter(AppContext& app) {
    clearRowsFrom(app, PromptAreaTop);
    // Text already held is printed again without reading the file.
    if (app.chapterText.loadedChapter != app.selectedChapter) {
        if (loadSelectedChapter(app) == LoadResult::NotLoaded) {
            app.chapterText.loadedChapter = -1;
            return ActionOutcome::RedrawHelp;
        }
        // Held from now on, whatever the user answers next.
        app.chapterText.loadedChapter = app.selectedChapter;
    }
    askPrintOptions(app);
    if (!app.escPressed)
        printChapter(app, app.selectedChapter);
    return ActionOutcome::RedrawHelp;
}

ActionOutcome printAllChapters(AppContext& app) {
    clearRowsFrom(app, PromptAreaTop);
    // Warns when five or more chapters are to be printed: with 20 chapters, a selection of 16
    // still warns and 17 does not.
    if (app.selectedChapter < app.chapterCount - 3)
        showManyPagesWarning(app);
    askPrintOptions(app);
    if (app.escPressed)
        return ActionOutcome::RedrawHelp;
    if (app.selectedChapter == 1) {
        printCoverAndContents(app);
        if (stoppedByFaultOrCancel(app))
            return ActionOutcome::RedrawHelp;
    }
    for (;;) {
        if (loadSelectedChapter(app) == LoadResult::Loaded) {
            printChapter(app, app.selectedChapter);
            if (stoppedByFaultOrCancel(app) || app.selectedChapter == app.chapterCount)
                return ActionOutcome::RedrawHelp;
        } else {
            // The buffer may hold part of the failed file.
            app.chapterText.loadedChapter = -1;
            // After the last chapter there is nothing to continue with, so the question is
            // skipped.
            if (app.selectedChapter == app.chapterCount)
                return ActionOutcome::RedrawHelp;
            app.screen.moveCursor(24, 1);
            writePiece(app, Role::Normal, "Continue with next chapter");
            askYesNo(app);
            clearRowsFrom(app, 24);
            if (app.escPressed || !app.yesAnswer)
                return ActionOutcome::RedrawHelp;
        }
        // The highlight is taken off before the selection moves and put on after. The loop relies
        // on this move to reach the next chapter and, in the end, chapterCount.
        unhighlightSelection(app);
        selectorDown(app);
        highlightSelection(app);
    }
}

} // namespace qx
