// Key reading and the standard prompts. Every read first discards what was
// typed ahead (only the input block keeps it), hides the cursor once a key
// has come, and blanks a pending alert on row 25.
#include "console/console.h"

namespace qx {

namespace {

// The keyboard may ask for the program's end instead of giving a key (Esc
// while the window is too small to show the screen): the normal exit, from
// wherever the program waits.
void actOnEndRequest(AppContext& app) {
    // Both kinds of read come through here, so the end request is honoured during a type-ahead
    // discard as well as during a wait. exitToDos throws, so the callers' remaining steps are
    // skipped.
    if (app.keyCode == EndProgramRequest)
        exitToDos(app);
}

void readWaitingKey(AppContext& app) {
    app.keyCode = app.platform.keyboard.waitingKey();
    actOnEndRequest(app);
}

// NoKeyCode from the keyboard counts as no answer and the wait goes on. The steps after the key
// run in a fixed order: end request, escPressed, cursor, alert.
void waitAndFinishRead(AppContext& app) {
    do {
        app.keyCode = app.platform.keyboard.waitForKey();
    } while (app.keyCode == NoKeyCode);
    actOnEndRequest(app);
    // Set anew on each finished read, so callers must test escPressed before they read again.
    app.escPressed = app.keyCode.first == keys::Esc;
    app.screen.setCursorVisible(false);
    // The alert is blanked only after a key has come, so it stays visible for the whole wait.
    // Blanking moves the cursor to row 25, and callers that go on writing must move it back.
    if (!app.messageRowClear) {
        app.screen.moveCursor(MessageRow, 1);
        app.screen.writeRepeated(' ', AlertWidth);
        app.messageRowClear = true;
    }
}

bool firstIs(const AppContext& app, unsigned char c) { return app.keyCode.first == c; }

} // namespace

void setNormalColours(AppContext& app) {
    app.screen.setColours(app.colours.normalForeground, app.colours.normalBackground);
}

void setBlockColours(AppContext& app) {
    app.screen.setColours(app.colours.blockForeground, app.colours.blockBackground);
}

// Either branch leaves the normal foreground in force, so the pieces can come in any order. The
// background is not touched.
void writePiece(AppContext& app, Role role, std::string_view text) {
    if (role == Role::Highlight) {
        app.screen.setForeground(app.colours.highlightForeground);
        app.screen.write(text);
        app.screen.setForeground(app.colours.normalForeground);
    } else {
        app.screen.setForeground(app.colours.normalForeground);
        app.screen.write(text);
    }
}

void writePieces(AppContext& app, std::initializer_list<Piece> pieces) {
    for (const Piece& piece : pieces)
        writePiece(app, piece.role, piece.text);
}

void showCursorAt(AppContext& app, int row, int column) {
    app.screen.moveCursor(row, column);
    app.screen.setCursorVisible(true);
}

void drawRuleLine(AppContext& app, int row) {
    app.screen.moveCursor(row, 1);
    app.screen.setForeground(app.colours.highlightForeground);
    // One short of the full width: a filled row would move the cursor on to the next one.
    app.screen.writeRepeated('-', ScreenColumns - 1);
    app.screen.setForeground(app.colours.normalForeground);
}

// Ends with keyCode equal to NoKeyCode; the keys passed over leave escPressed as it was.
void discardTypeAhead(AppContext& app) {
    do {
        readWaitingKey(app);
    } while (app.keyCode != NoKeyCode);
}

void readKey(AppContext& app) {
    discardTypeAhead(app);
    waitAndFinishRead(app);
}

void readKeyNoFlush(AppContext& app) { waitAndFinishRead(app); }

// Returns at once, with NoKeyCode when nothing waits. Unlike readKey it leaves escPressed, the
// cursor and a pending alert alone.
void pollKey(AppContext& app) { readWaitingKey(app); }

std::optional<Movement> movementOf(const KeyCode& key) {
    // Scan codes and digits, in the order of Movement.
    constexpr std::string_view ScanCodes = "HPIQGO";
    constexpr std::string_view Digits = "829371";
    // A first byte of 0 marks a key known by its scan code in the second byte. Both strings must
    // stay aligned: {0, 'P'} and the digit '2' are each found at index 1 and so give the same
    // Movement.
    std::size_t found = key.first == 0 ? ScanCodes.find(static_cast<char>(key.second))
                                       : Digits.find(static_cast<char>(key.first));
    if (found == std::string_view::npos)
        return std::nullopt;
    return static_cast<Movement>(found);
}

namespace {

// A prompt keeps the cursor where its text ended, for every key it reads.
void holdPromptCursor(AppContext& app) {
    app.savedRow = app.screen.cursorRow();
    app.savedColumn = app.screen.cursorColumn();
}

// The position is restored before each read because showWrongKey leaves the cursor on row 25.
void readKeyAtPromptCursor(AppContext& app) {
    showCursorAt(app, app.savedRow, app.savedColumn);
    readKey(app);
}

// Row 24: "Press Enter to continue, or Esc" and what Esc does.
void writeEnterOrEsc(AppContext& app, std::string_view whatEscDoes) {
    app.screen.moveCursor(24, 1);
    writePieces(app, {{Role::Normal, "Press "},
                      {Role::Highlight, "Enter"},
                      {Role::Normal, " to continue, or "},
                      {Role::Highlight, "Esc"},
                      {Role::Normal, whatEscDoes}});
}

} // namespace

// On Esc yesAnswer keeps its former value, so a caller must look at escPressed first.
void askYesNo(AppContext& app) {
    writePieces(app, {{Role::Normal, " ("},
                      {Role::Highlight, "Y"},
                      {Role::Normal, "=Yes, "},
                      {Role::Highlight, "N"},
                      {Role::Normal, "=No)?"}});
    holdPromptCursor(app);
    for (;;) {
        readKeyAtPromptCursor(app);
        // The read may have blanked an alert and left the cursor on row 25; without this move the
        // answer letter would land there.
        app.screen.moveCursor(app.savedRow, app.savedColumn);
        if (app.escPressed)
            return;
        if (firstIs(app, 'n') || firstIs(app, 'N')) {
            app.screen.write("N");
            app.yesAnswer = false;
            return;
        }
        if (firstIs(app, 'y') || firstIs(app, 'Y')) {
            app.screen.write("Y");
            app.yesAnswer = true;
            return;
        }
        showWrongKey(app);
    }
}

void askContinueOrCancel(AppContext& app) {
    writeEnterOrEsc(app, " to cancel.");
    waitContinueOrCancel(app);
}

// Holds the cursor wherever the caller's own text ended. Esc and Enter both blank rows 23 and 24
// and return; only escPressed tells them apart.
void waitContinueOrCancel(AppContext& app) {
    holdPromptCursor(app);
    for (;;) {
        readKeyAtPromptCursor(app);
        if (app.escPressed || firstIs(app, keys::Enter))
            break;
        showWrongKey(app);
    }
    clearRowsFrom(app, 23);
}

void askDisketteOrExit(AppContext& app) {
    app.screen.moveCursor(23, 1);
    writePiece(app, Role::Normal, "Insert PROGRAM diskette and close the door or latch.");
    askContinueOrExit(app);
}

// Returns on Enter alone. Esc leaves through the exception of exitToDos, so callers can simply
// repeat the failed step.
void askContinueOrExit(AppContext& app) {
    writeEnterOrEsc(app, " to return to DOS.");
    holdPromptCursor(app);
    for (;;) {
        readKeyAtPromptCursor(app);
        if (app.escPressed)
            exitToDos(app);
        if (firstIs(app, keys::Enter)) {
            clearRowsFrom(app, 23);
            return;
        }
        showWrongKey(app);
    }
}

void exitToDos(AppContext& app) {
    app.screen.setColourSignal(false);
    app.screen.setColours(7, 0);
    app.screen.clear();
    // The end travels as an exception, so it unwinds from any depth of prompts; startUp's handlers
    // for Failure and bad_alloc do not take it.
    throw ProgramEnd{EndKind::ExitToDos, 0};
}

} // namespace qx
