// The one-line input block: typing appends, Backspace deletes the last
// character, letters become capitals, and every refused key gets an alert.
// It reads without discarding type-ahead, so fast typing is not lost.
#include "console/console.h"

namespace qx {

namespace {

void paintInBlock(AppContext& app, unsigned char c) {
    setBlockColours(app);
    app.screen.writeRepeated(c, 1);
    setNormalColours(app);
}

// inputPosition is the 1-based place of the next character, from 1 to inputLength + 1; savedColumn
// must move in step with it.
void editingLoop(AppContext& app) {
    for (;;) {
        showCursorAt(app, app.savedRow, app.savedColumn);
        readKeyNoFlush(app);
        app.screen.moveCursor(app.savedRow, app.savedColumn);
        if (app.escPressed) {
            // Tells a cancelled input from an empty one, where Enter gives 0.
            app.inputCount = -1;
            return;
        }
        unsigned char c = app.keyCode.first;
        if (c == keys::Enter) {
            app.inputCount = app.inputPosition - 1;
            return;
        }
        if (c == keys::Backspace) {
            if (app.inputPosition == 1) {
                showCannotMove(app);
                continue;
            }
            --app.savedColumn;
            --app.inputPosition;
            app.workBuffer[app.inputPosition - 1] = ' ';
            app.screen.moveCursor(app.savedRow, app.savedColumn);
            paintInBlock(app, ' ');
            continue;
        }
        if (c == ' ' && app.inputPosition == 1) {
            showAlert(app, "First character cannot be a space.");
            continue;
        }
        if (c < 32 || c > 127) {
            showWrongKey(app);
            continue;
        }
        // Shifts all of 96-127, not just letters: 'a' (97) becomes 'A' (65), and '{' (123) becomes
        // '[' (91).
        if (c >= 96)
            c = static_cast<unsigned char>(c - 32);
        // Comes after Enter and Backspace so that both still work in a full block: with
        // inputLength 8, the eighth character leaves inputPosition at 9 and a ninth is refused.
        if (app.inputPosition > app.inputLength) {
            showCannotMove(app);
            continue;
        }
        app.workBuffer[app.inputPosition - 1] = static_cast<char>(c);
        ++app.savedColumn;
        ++app.inputPosition;
        paintInBlock(app, c);
    }
}

} // namespace

void editInputBlock(AppContext& app) {
    app.savedRow = app.screen.cursorRow();
    // The painted block has a blank margin cell at each end, so typing starts one column in.
    app.savedColumn = app.screen.cursorColumn() + 1;
    for (int i = 0; i < app.inputLength; ++i)
        app.workBuffer[i] = ' ';
    setBlockColours(app);
    app.screen.writeRepeated(' ', app.inputLength + 2);
    setNormalColours(app);
    app.inputPosition = 1;
    editingLoop(app);
}

// Resets and repaints nothing: typing goes on from the position and workBuffer left by the last
// edit, so editInputBlock must have run first.
void resumeInputBlock(AppContext& app) { editingLoop(app); }

} // namespace qx
