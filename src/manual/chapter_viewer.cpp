// The chapter viewer: the loaded chapter in a 20-row window under its
// heading, with the position in per cent. A one-line step scrolls the window
// and draws the one new line; page steps, Home and End redraw the window.
#include "console/console.h"
#include "manual/manual.h"

#include <algorithm>
#include <cstdio>

namespace qx {

namespace {

// Shows the loaded chapter and lets the movement keys walk through it until Esc. firstLine and
// lastLine in the AppContext hold the lines at the window's edges; each movement tests them
// against the chapter's ends first and alerts instead of moving when there is nowhere to go.
// drawTextWindow derives lastLine from firstLine, while the one-line steps change both together.
// The header comes first, because it clears the screen and sets the window rows used by the rest.
constexpr int TextTop = 3;
constexpr int TextBottom = 22;
constexpr int PageStep = 15;
constexpr int PositionColumn = 76;
constexpr int WaitRow = 24;
constexpr int WaitColumn = 79;

void drawTextLine(AppContext& app, int line, int screenRow) {
    const ChapterText& text = app.chapterText;
    app.screen.moveCursor(screenRow, text.textColumn);
    // An indented chapter has textColumn 5, so its lines are cut four characters shorter than at
    // column 1 and end in the same screen column.
    app.screen.write(std::string_view(text.lines[static_cast<std::size_t>(line)])
                         .substr(0, static_cast<std::size_t>(ScreenColumns - text.textColumn)));
}

void drawViewerHeader(AppContext& app) {
    setNormalColours(app);
    app.screen.clear();
    app.screen.write(isAppendix(app.selectedChapter) ? "APPENDIX" : "CHAPTER ");
    app.screen.write(headingText(app.selectedChapter));
    drawRuleLine(app, 2);
    app.windowTop = TextTop;
    app.windowBottom = TextBottom;
}

void drawTextWindow(AppContext& app) {
    setNormalColours(app);
    int line = app.firstLine;
    // A chapter shorter than the window ends the loop early and leaves the rows below untouched.
    // They stay blank from the header's clear, as every movement is then refused by its end test.
    for (int row = app.windowTop;; ++row, ++line) {
        drawTextLine(app, line, row);
        if (line == app.chapterText.lineCount || row == app.windowBottom)
            break;
    }
    app.lastLine = line;
}

void drawViewerHelp(AppContext& app) {
    app.screen.moveCursor(WaitRow, 1);
    writePiece(app, Role::Normal, "Use  ");
    writePiece(app, Role::Highlight, std::string(UpDownArrows) + " PgUp PgDn Home End");
    writePieces(app, {{Role::Normal, "  to move through the chapter or press "},
                      {Role::Highlight, "Esc"},
                      {Role::Normal, " to eXit."}});
}

void showPosition(AppContext& app) {
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%",
                  100 * app.lastLine / app.chapterText.lineCount);
    app.screen.moveCursor(1, PositionColumn);
    app.screen.write(percent);
}

void atBeginning(AppContext& app) { showAlert(app, "You are at the beginning of the chapter."); }
void atEnd(AppContext& app) { showAlert(app, "You are at the end of the chapter."); }

// The window holds windowBottom - windowTop + 1 lines; this is the highest first line.
int lastFirstLine(const AppContext& app) {
    return app.chapterText.lineCount - app.windowBottom + app.windowTop;
}

void viewerUp(AppContext& app) {
    if (app.firstLine <= 1)
        return atBeginning(app);
    --app.firstLine;
    --app.lastLine;
    scrollWindow(app, ScrollDirection::Down, app.windowTop, app.windowBottom);
    drawTextLine(app, app.firstLine, app.windowTop);
}

void viewerDown(AppContext& app) {
    if (app.lastLine == app.chapterText.lineCount)
        return atEnd(app);
    ++app.firstLine;
    ++app.lastLine;
    scrollWindow(app, ScrollDirection::Up, app.windowTop, app.windowBottom);
    drawTextLine(app, app.lastLine, app.lastLine - app.firstLine + app.windowTop);
}

void viewerPageUp(AppContext& app) {
    if (app.firstLine == 1)
        return atBeginning(app);
    app.firstLine = std::max(app.firstLine - PageStep, 1);
    drawTextWindow(app);
}

void viewerPageDown(AppContext& app) {
    if (app.lastLine == app.chapterText.lineCount)
        return atEnd(app);
    app.firstLine = std::min(app.firstLine + PageStep, lastFirstLine(app));
    drawTextWindow(app);
}

void viewerHome(AppContext& app) {
    if (app.firstLine == 1)
        return atBeginning(app);
    app.firstLine = 1;
    drawTextWindow(app);
}

void viewerEnd(AppContext& app) {
    if (app.lastLine == app.chapterText.lineCount)
        return atEnd(app);
    app.firstLine = lastFirstLine(app);
    drawTextWindow(app);
}

// In the order of Movement.
constexpr void (*Movements[])(AppContext&) = {viewerUp,     viewerDown, viewerPageUp,
                                             viewerPageDown, viewerHome, viewerEnd};

} // namespace

void showChapterViewer(AppContext& app) {
    drawViewerHeader(app);
    app.firstLine = 1;
    drawTextWindow(app);
    drawRuleLine(app, 23);
    drawViewerHelp(app);
    for (;;) {
        showPosition(app);
        for (;;) {
            showCursorAt(app, WaitRow, WaitColumn);
            readKey(app);
            // The screen is left as it is; viewSelectedChapter asks for the full redraw.
            if (app.escPressed)
                return;
            std::optional<Movement> move = movementOf(app.keyCode);
            if (!move) {
                showWrongKey(app);
                continue;
            }
            Movements[static_cast<std::size_t>(*move)](app);
            if (app.messageRowClear)
                break; // the text moved: show the new position
        }
    }
}

} // namespace qx
