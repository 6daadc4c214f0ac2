// The user manual's main screen: the catalogue in a 17-row window with the
// selector block, its movements, and the actions on the selected chapter.
// A one-row step past an edge scrolls the window and draws the one new row.
#include "console/console.h"
#include "manual/manual.h"
#include "printing/printer.h"

#include <algorithm>

namespace qx {

namespace {

// Runs the loop that lists the chapters, moves the selector block and starts the action whose
// letter is pressed. firstListed and lastListed hold the catalogue rows at the window's edges and
// selectedChapter the one under the block; the movements change these numbers, and
// highlightSelection then works out selectedRow and draws the block. The old block must be painted
// over before a movement, while selectedRow still points at it. An action's outcome decides
// whether the whole screen or only the help area is drawn again.
constexpr int ListColumn = 12;
constexpr int ListTop = 3;
constexpr int ListBottom = 19;
constexpr int PageStep = 10;
// Must lie in the first window, rows 1 to 17, because the list starts at row 1 when the block is
// first placed.
constexpr int FirstSelection = 7;
constexpr int WaitRow = 24;
// The prompt on this row is 44 characters long, so the cursor waits right behind it.
constexpr int WaitColumn = 45;

void drawManualHeader(AppContext& app) {
    setNormalColours(app);
    app.screen.clear();
    app.screen.write("QUORVEX - RELEASE 3.00");
    app.screen.moveCursor(1, 54);
    app.screen.write("USER MANUAL DISPLAY SCREEN");
    drawRuleLine(app, 2);
    // The viewer sets the same two fields for its taller window, so they have to be set again
    // before the list is drawn after a view.
    app.windowTop = ListTop;
    app.windowBottom = ListBottom;
}

void drawChapterList(AppContext& app) {
    setNormalColours(app);
    int chapter = app.firstListed;
    for (int row = app.windowTop;; ++row, ++chapter) {
        drawChapterRow(app, chapter, row);
        if (chapter == app.chapterCount || row == app.windowBottom)
            break;
    }
    app.lastListed = chapter;
}

void drawSelectionHelp(AppContext& app) {
    drawRuleLine(app, 20);
    app.screen.moveCursor(21, 1);
    writePiece(app, Role::Normal, "Use the  ");
    writePiece(app, Role::Highlight, std::string(UpDownArrows) + "  PgUp PgDn Home End");
    writePiece(app, Role::Normal, "  keys to select a chapter for display or print");
    app.screen.moveCursor(22, 1);
    writePieces(app, {{Role::Highlight, "V"},
                      {Role::Normal, "=VIEW  selected chapter only      "},
                      {Role::Highlight, "T"},
                      {Role::Normal, "=print TABLE of contents, with a cover page"}});
    app.screen.moveCursor(23, 1);
    writePieces(app, {{Role::Highlight, "P"},
                      {Role::Normal, "=PRINT selected chapter only      "},
                      {Role::Highlight, "A"},
                      {Role::Normal, "=print ALL chapters beginning with selected"}});
    app.screen.moveCursor(24, 1);
    writePieces(app, {{Role::Normal, "Press appropriate key for required function:"
                                     "                      "},
                      {Role::Highlight, "X"},
                      {Role::Normal, " or "},
                      {Role::Highlight, "Esc"},
                      {Role::Normal, "=EXIT"}});
}

void atBeginning(AppContext& app) { showAlert(app, "Selector block is at beginning of data."); }
void atEnd(AppContext& app) { showAlert(app, "Selector block is at end of data."); }

// The list window is always full, so this is the highest first listed row.
int lastFirstListed(const AppContext& app) {
    // With 25 chapters this is 25 - 19 + 3 = 9, and rows 9 to 25 fill the 17 screen rows.
    return app.chapterCount - app.windowBottom + app.windowTop;
}

void selectorUp(AppContext& app) {
    if (app.selectedChapter > app.firstListed) {
        --app.selectedChapter;
    } else if (app.firstListed > 1) {
        --app.firstListed;
        --app.lastListed;
        app.selectedChapter = app.firstListed;
        scrollWindow(app, ScrollDirection::Down, app.windowTop, app.windowBottom);
        setNormalColours(app);
        // The block was on the first listed row, so selectedRow is already the window's top and
        // fits the new row too.
        drawChapterRow(app, app.selectedChapter, app.selectedRow);
    } else {
        atBeginning(app);
    }
}

// While row 1 is in view the list stands still and only the block jumps to it; the alert comes
// when the block is there already. selectorHome relies on this branch.
void selectorPageUp(AppContext& app) {
    if (app.firstListed == 1) {
        if (app.selectedChapter == 1)
            atBeginning(app);
        else
            app.selectedChapter = 1;
        return;
    }
    app.firstListed = std::max(app.firstListed - PageStep, 1);
    drawChapterList(app);
    app.selectedChapter = app.firstListed;
}

void selectorPageDown(AppContext& app) {
    if (app.lastListed == app.chapterCount) {
        if (app.selectedChapter == app.chapterCount)
            atEnd(app);
        else
            app.selectedChapter = app.chapterCount;
        return;
    }
    // From a first row of 1 with 25 chapters, min(11, 9) = 9 lists rows 9 to 25, and the block
    // lands on 25.
    app.firstListed = std::min(app.firstListed + PageStep, lastFirstListed(app));
    drawChapterList(app);
    app.selectedChapter = app.lastListed;
}

void selectorHome(AppContext& app) {
    if (app.firstListed == 1)
        return selectorPageUp(app);
    app.firstListed = 1;
    drawChapterList(app);
    app.selectedChapter = 1;
}

void selectorEnd(AppContext& app) {
    if (app.lastListed == app.chapterCount)
        return selectorPageDown(app);
    app.firstListed = lastFirstListed(app);
    drawChapterList(app);
    app.selectedChapter = app.lastListed;
}

ActionOutcome viewSelectedChapter(AppContext& app) {
    unhighlightSelection(app);
    clearRowsFrom(app, PromptAreaTop);
    if (app.chapterText.loadedChapter != app.selectedChapter) {
        if (loadSelectedChapter(app) == LoadResult::NotLoaded) {
            // A failed load may already have emptied chapterText, as the filler sets lineCount to
            // 0 when it starts, so the cache must not claim to hold a chapter.
            app.chapterText.loadedChapter = -1;
            return ActionOutcome::RedrawHelp;
        }
    }
    app.chapterText.loadedChapter = app.selectedChapter;
    showChapterViewer(app);
    return ActionOutcome::RedrawScreen;
}

// In the order of Movement.
constexpr void (*Movements[])(AppContext&) = {selectorUp,       selectorDown, selectorPageUp,
                                             selectorPageDown, selectorHome, selectorEnd};

// The actions of the screen, by letter; either case is accepted.
struct Action {
    char letter;
    ActionOutcome (*run)(AppContext&);
};
constexpr Action Actions[] = {
    {'V', viewSelectedChapter},
    {'A', printAllChapters},
    {'T', printContentsAction},
    {'P', printSelectedChapter},
};

constexpr char ExitLetter = 'X';

char upper(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c); }

} // namespace

void drawChapterRow(AppContext& app, int catalogueRow, int screenRow) {
    app.screen.moveCursor(screenRow, ListColumn);
    // Both words take nine characters, so the headings line up. Every row is 9 + 46 + 1 = 56
    // characters long, so drawing it again in other colours covers the old one exactly.
    app.screen.write(isAppendix(catalogueRow) ? " APPENDIX" : " CHAPTER ");
    app.screen.write(headingText(catalogueRow));
    app.screen.write(" ");
}

void highlightSelection(AppContext& app) {
    // Chapter 12 in a list that starts at 9 stands on row 12 - 9 + 3 = 6. The result is stored
    // because unhighlightSelection and the scrolling steps draw at it.
    app.selectedRow = app.selectedChapter - app.firstListed + app.windowTop;
    setBlockColours(app);
    drawChapterRow(app, app.selectedChapter, app.selectedRow);
    setNormalColours(app);
}

void unhighlightSelection(AppContext& app) {
    setNormalColours(app);
    drawChapterRow(app, app.selectedChapter, app.selectedRow);
}

// Does not draw the block itself: the loop in showChapterSelection unhighlights before the call
// and highlights after it.
void selectorDown(AppContext& app) {
    if (app.selectedChapter < app.lastListed) {
        ++app.selectedChapter;
    } else if (app.lastListed < app.chapterCount) {
        ++app.firstListed;
        ++app.lastListed;
        app.selectedChapter = app.lastListed;
        scrollWindow(app, ScrollDirection::Up, app.windowTop, app.windowBottom);
        setNormalColours(app);
        // Scrolling starts only from the last listed row, so selectedRow is already the window's
        // bottom.
        drawChapterRow(app, app.selectedChapter, app.selectedRow);
    } else {
        atEnd(app);
    }
}

void showChapterSelection(AppContext& app) {
    drawManualHeader(app);
    app.firstListed = 1;
    drawChapterList(app);
    app.selectedChapter = FirstSelection;
    for (;;) {
        drawSelectionHelp(app);
        const Action* action = nullptr;
        while (!action) {
            highlightSelection(app);
            // Wrong keys are told and the next key is waited for; the block stays drawn.
            std::optional<Movement> move;
            while (!move && !action) {
                showCursorAt(app, WaitRow, WaitColumn);
                readKey(app);
                move = movementOf(app.keyCode);
                // A key whose first byte is 0 can be no letter, so only movementOf decides about
                // it.
                if (!move && app.keyCode.first != 0) {
                    char letter = app.escPressed ? ExitLetter : upper(app.keyCode.first);
                    if (letter == ExitLetter) {
                        setNormalColours(app);
                        app.screen.clear();
                        return;
                    }
                    for (const Action& candidate : Actions)
                        if (candidate.letter == letter)
                            action = &candidate;
                }
                if (!move && !action)
                    showWrongKey(app);
            }
            if (move) {
                // A scrolling step moves what is on the screen, so a block still in its colours
                // would travel with the list.
                unhighlightSelection(app);
                Movements[static_cast<std::size_t>(*move)](app);
            }
        }
        // The list is redrawn from the current firstListed, not from row 1, so it keeps its place
        // after a view.
        if (action->run(app) == ActionOutcome::RedrawScreen) {
            drawManualHeader(app);
            drawChapterList(app);
        }
    }
}

} // namespace qx
