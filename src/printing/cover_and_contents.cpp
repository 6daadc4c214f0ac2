// The T action: a cover page and a one-page table of contents of the whole
// catalogue. Both pages are fixed texts and the catalogue; no chapter file
// is read. The same two pages open the printout of all chapters from 1.
#include "console/console.h"
#include "printing/printer.h"

#include <array>
#include <string>

namespace qx {

namespace {

constexpr ErrorLocation CoverSite = 60201;
constexpr ErrorLocation ContentsSite = 60202;
constexpr ErrorLocation FormFeedSite = 60203;

constexpr int CoverCentre = 40;
constexpr int CoverBlockColumn = 23; // where lines 31 to 38 begin

// A text of n characters centred on column 40 begins at column 40 - (n - 1) / 2.
constexpr int centredColumn(std::string_view text) {
    return CoverCentre - (static_cast<int>(text.size()) - 1) / 2;
}

// The line that puts the text at the column, spaces in front.
std::string atColumn(int column, std::string_view text) {
    std::string line(static_cast<std::size_t>(column - 1), ' ');
    line.append(text);
    return line;
}

struct CoverLine {
    int line;            // printed line of the sheet
    bool fromBlockColumn; // begins at column 23, padded to be centred
    std::string_view text;
};

// The author block and copyright are our own; every text of the block fits
// between column 23 and the centre.
constexpr std::array<CoverLine, 10> CoverText = {{
    {19, false, "Q U O R V E X"},
    {23, false, "R E L E A S E   3 . 0"},
    {27, false, "U S E R ' S   M A N U A L   A N D   T U T O R A L"},
    {31, true, "W R I T T E N   B Y :"},
    {33, true, "The QUORVEX authors"},
    {34, true, "Post Office Box 0000"},
    {35, true, "Quillmere 00000, Erehwon"},
    {36, true, "Telephone (555) 555-0147"},
    {38, true, "Copyright (C) 1993 QUORVEX authors"},
    {39, false, "All rights reserved except where otherwise stated"},
}};

constexpr bool blockFits() {
    for (const CoverLine& entry : CoverText)
        if (entry.fromBlockColumn && centredColumn(entry.text) < CoverBlockColumn)
            return false;
    return true;
}
static_assert(blockFits());

constexpr int CoverBlankLines = 18;
constexpr int CoverLastLine = 39;

std::string coverLine(const CoverLine& entry) {
    if (!entry.fromBlockColumn)
        return atColumn(centredColumn(entry.text), entry.text);
    // The padding is part of the text that begins at column 23.
    std::string padded(static_cast<std::size_t>(centredColumn(entry.text) - CoverBlockColumn), ' ');
    padded.append(entry.text);
    return atColumn(CoverBlockColumn, padded);
}

// Lines 19 to 39 of the cover.
void printCoverText(AppContext& app) {
    std::size_t next = 0;
    for (int line = CoverBlankLines + 1; line <= CoverLastLine; ++line) {
        if (next < CoverText.size() && CoverText[next].line == line)
            printLine(app, coverLine(CoverText[next++]), CoverSite);
        else
            printLine(app, "", CoverSite);
    }
}

constexpr int ContentsLeftColumn = 5;
constexpr int ContentsTitleColumn = 60;
constexpr int ContentsRuleLength = 72;
constexpr int ContentsEntryColumn = 13;

void printContentsHeading(AppContext& app) {
    std::string first = atColumn(ContentsLeftColumn, "QUORVEX - RELEASE 3.0");
    first.resize(ContentsTitleColumn - 1, ' ');
    first.append("TABLE OF CONTENTS");
    printLine(app, first, ContentsSite);
    printLine(app, "", ContentsSite);
    printLine(app, atColumn(ContentsLeftColumn, std::string(ContentsRuleLength, '-')), ContentsSite);
    printLine(app, "", ContentsSite);
}

void printContentsEntries(AppContext& app) {
    for (int row = 1; row <= app.chapterCount; ++row) {
        std::string entry(isAppendix(row) ? "APPENDIX" : "CHAPTER ");
        entry.append(headingText(row));
        printLine(app, atColumn(ContentsEntryColumn, entry), ContentsSite);
        printLine(app, "", ContentsSite);
    }
}

} // namespace

void printCoverAndContents(AppContext& app) {
    openPrinter(app, contentsPrintoutTitle());
    beginPrinterPage(app);
    if (app.escPressed)
        return closePrinter(app);
    try {
        for (int line = 1; line <= CoverBlankLines; ++line)
            printLine(app, "", CoverSite);
        pollPrintCancel(app);
        if (app.escPressed)
            return closePrinter(app);
        printCoverText(app);
        pollPrintCancel(app);
        if (app.escPressed)
            return closePrinter(app);
        printFormFeed(app, FormFeedSite);

        beginPrinterPage(app);
        if (app.escPressed)
            return closePrinter(app);
        printContentsHeading(app);
        pollPrintCancel(app);
        if (app.escPressed)
            return closePrinter(app);
        printContentsEntries(app);
        pollPrintCancel(app);
        if (app.escPressed)
            return closePrinter(app);
        printFormFeed(app, FormFeedSite);
    } catch (const Failure& failure) {
        return handlePrinterFault(app, failure);
    }
    closePrinter(app);
}

ActionOutcome printContentsAction(AppContext& app) {
    clearRowsFrom(app, PromptAreaTop);
    unhighlightSelection(app);
    askPrintOptions(app);
    if (!app.escPressed)
        printCoverAndContents(app);
    return ActionOutcome::RedrawHelp;
}

} // namespace qx
