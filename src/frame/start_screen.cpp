// Start-up, the start screen with the suite's notices and its three
// choices.
#include "console/console.h"
#include "frame/frame.h"
#include "manual/manual.h"
#include "setup/setup_file.h"

#include <new>

namespace qx {

namespace location {
// Memory runs out wherever the program happens to be.
inline constexpr ErrorLocation AnyAllocation = 10101;
} // namespace location

namespace {

// Lines 2, 5, 11 and 17 are a single space; no line is longer than 80.
constexpr std::array<std::string_view, NoticeLineCount> NoticeTexts = {
    "                     QUORVEX INVESTMENT SUITE  -  RELEASE 3.00",
    " ",
    "QUORVEX and this start-up program are copyright (C) 1993 the QUORVEX authors.",
    "All rights in the programs, the user manual and the sample files are reserved.",
    " ",
    "TERMS OF USE:  This release may be used on one computer at a time.  Copies may",
    "be made for backup only; keep the original diskettes in a safe place, unchanged.",
    "The suite keeps records of securities, prices, transactions and reports; it does",
    "not give investment advice, and its results should be checked before they are",
    "relied upon.  The authors accept no liability for losses arising from its use.",
    " ",
    "Registered users receive notice of new releases and answers to their questions.",
    "Please fill in the registration form in Appendix D of the user manual.",
    "The suite may be passed to others only as a whole, with these notices unchanged;",
    "no fee beyond the cost of the diskettes may be asked for such a copy.",
    "Sample portfolios on the diskettes are invented; any likeness is by chance.",
    " ",
    "WRITTEN BY:  The QUORVEX authors, a small team of programmers and investors.",
    "CONTACT:     the QUORVEX project, at the address on the registration form.",
    "             Please quote the release number (3.00) in every letter.",
};

// The cursor is left behind the last text, and showStartScreen saves that spot for the key loop.
void drawStartScreen(AppContext& app) {
    setNormalColours(app);
    app.screen.moveCursor(1, 1);
    for (int line = 1; line <= NoticeLineCount; ++line) {
        app.screen.write(app.noticeLines[line]);
        // A line that filled its row has already moved the cursor on.
        if (app.noticeLines[line].size() < ScreenColumns)
            app.screen.newLine();
    }
    app.screen.moveCursor(22, 1);
    writePieces(app, {{Role::Normal, "Press "},
                      {Role::Highlight, "Enter"},
                      {Role::Normal, " to proceed to the Master Menu (or "},
                      {Role::Highlight, "Esc"},
                      {Role::Normal, " to cancel and return to DOS)."}});
    app.screen.newLine();
    writePieces(app, {{Role::Normal, "Press "},
                      {Role::Highlight, "M"},
                      {Role::Normal, " to display the user MANUAL.  Then press "},
                      {Role::Highlight, "V"},
                      {Role::Normal, " to VIEW the selected chapter."}});
    app.screen.newLine();
    // The two parts have 40 and 39 characters, 79 together, so the cursor ends in column 80 of row
    // 24 and does not wrap.
    writePiece(app, Role::Normal, "Chapter 7 explains how to print the manu");
    writePiece(app, Role::Normal, "al; Appendix C has product information.");
}

// The start screen's key loop; returns when the user asks for the manual.
void waitForManualChoice(AppContext& app) {
    for (;;) {
        // Needed on every pass, since a wrong key's alert moves the cursor to row 25.
        showCursorAt(app, app.savedRow, app.savedColumn);
        readKey(app);
        if (app.escPressed)
            exitToDos(app);
        switch (app.keyCode.first) {
        case keys::Enter:
            // Does not fall into the manual's cases: runEnterFlow is [[noreturn]] and leaves by an
            // exception.
            runEnterFlow(app);
        case 'm':
        case 'M':
        case 'h':
        case 'H':
            return;
        default:
            showWrongKey(app);
        }
    }
}

} // namespace

// Fills the context in an order the later steps rely on, then stays inside showStartScreen until
// the program ends. The try block therefore also covers the manual and the Enter flow: a Failure
// they let through arrives here and is reported.
void startUp(AppContext& app) {
    app.screen.setColourSignal(false);
    app.screen.setColours(7, 0);
    try {
        // Function keys have no texts of their own on a terminal: nothing to switch off.
        app.messageRowClear = true;
        app.keyCode = NoKeyCode;
        app.setupRecord = SetupRecord{};
        app.chapterFileName.assign(12, ' ');
        app.workBuffer.assign(WorkBufferLength, ' ');
        // The scheme sets the colour roles that later drawing uses, so it comes before the start
        // screen. A character that is not a digit gives scheme 0; '3' gives the fourth row of the
        // table.
        applyDisplayScheme(app, readSchemeDigit(app));
        app.releaseSerial = ReleaseDateSerial;
        app.chapterCount = ChapterCount;
        app.chapterText.reset();
        for (int line = 1; line <= NoticeLineCount; ++line)
            app.noticeLines[line] = NoticeTexts[line - 1];
        // Taken once here. runEnterFlow compares it with the stored and release dates and stamps
        // it into the setup record, unless a typed date has replaced it.
        app.currentSerial = systemDateSerial(app.platform.clock);
        showStartScreen(app);
    } catch (const Failure& failure) {
        reportRunTimeError(app, failure);
    } catch (const std::bad_alloc&) {
        reportRunTimeError(app, Failure{ErrorCode::OutOfMemory, location::AnyAllocation});
    }
}

void showStartScreen(AppContext& app) {
    // The manual comes back here: the whole start screen is drawn anew.
    for (;;) {
        setNormalColours(app);
        app.screen.clear();
        drawStartScreen(app);
        // Saved anew after each drawing, because the prompts keep their own cursor in the same two
        // fields and may have overwritten it.
        app.savedRow = app.screen.cursorRow();
        app.savedColumn = app.screen.cursorColumn();
        // Comes back only for the manual's keys; Enter and Esc leave this loop by exception. When
        // showChapterSelection returns, the next pass clears and redraws everything.
        waitForManualChoice(app);
        showChapterSelection(app);
    }
}

} // namespace qx
