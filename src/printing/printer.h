// Printing the user manual on "LPT1:": the printer control that every
// printout shares (the options question, the page prompt, the poll for Esc,
// printer faults, opening and closing), the cover page with the table of
// contents, and the chapter pages.
//
// A printout ends completed (escPressed false, messageRowClear true),
// cancelled by the user (escPressed true) or stopped by a printer fault
// ("Printer fault" on row 25, messageRowClear false), always with the
// printer closed.
#pragma once

#include "manual/manual.h"
#include "state/app_context.h"

#include <string>
#include <string_view>

namespace qx {

// The layout of a chapter page: heading, two empty lines, at most 56 text lines.
inline constexpr int PageLength = 59;
inline constexpr char FormFeed = '\f';
inline constexpr std::string_view PrinterLineEnd = "\r\n";
inline constexpr std::string_view PrinterFaultText = "Printer fault";

// What a printout is called in a spooler's list of jobs.
std::string contentsPrintoutTitle();       // "QUORVEX 3.00 user manual - table of contents"
std::string chapterPrintoutTitle(int row); // "QUORVEX 3.00 user manual - chapter 7"

// Printer control.
void askPrintOptions(AppContext& app); // escPressed: the user gave up
// Errors go to the run-time error report.
void openPrinter(AppContext& app, std::string_view title);
void beginPrinterPage(AppContext& app); // escPressed: cancel
void pollPrintCancel(AppContext& app);  // escPressed: cancel
// For a failure while the printer is open: a printer fault is told and the
// printer closed; any other failure is thrown on.
void handlePrinterFault(AppContext& app, const Failure& failure);
// Also at close a printer fault is told as "Printer fault" (a spooler's exit
// status, a buffered stream); any other failure is thrown on. A cancelled
// printout (escPressed true) is cancelled on its channel instead: a spooler
// then prints nothing of it.
void closePrinter(AppContext& app);

// Writes to the open printer: a line of PC characters and its line end, or
// a form feed.
void printLine(AppContext& app, std::string_view text, ErrorLocation where);
void printFormFeed(AppContext& app, ErrorLocation where);

constexpr bool isPrinterFault(ErrorCode code) {
    return code == ErrorCode::DeviceTimeout || code == ErrorCode::DeviceFault ||
           code == ErrorCode::OutOfPaper;
}

// Cover page and table of contents.
void printCoverAndContents(AppContext& app);
ActionOutcome printContentsAction(AppContext& app); // T

// Chapter pages of the chapter held in chapterText, for catalogue row `row`.
void printChapter(AppContext& app, int row);
ActionOutcome printSelectedChapter(AppContext& app); // P
ActionOutcome printAllChapters(AppContext& app);     // A

// The last chapter line of the page that begins with line `first`.
int findPageEnd(const ChapterText& text, int first);

} // namespace qx
