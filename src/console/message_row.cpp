// The message row (row 25) and the blanking of the prompt area (rows 21-24).
// An alert stays until the next key read blanks columns 1-40 of row 25; a
// note while the program waits is blanked when the wait ends.
#include "console/console.h"

namespace qx {

void showAlert(AppContext& app, std::string_view text) {
    app.screen.moveCursor(MessageRow, 1);
    app.screen.setForeground(app.colours.messageForeground);
    app.screen.write(text.substr(0, AlertWidth));
    app.screen.setForeground(app.colours.normalForeground);
    app.messageRowClear = false;
    app.platform.speaker.beep();
}

void showWrongKey(AppContext& app) { showAlert(app, "Wrong key pressed, try again."); }
void showCannotMove(AppContext& app) { showAlert(app, "Can't move out of the input block"); }
void showDiskNotReady(AppContext& app) { showAlert(app, "Disk drive not ready."); }
void showWrongDisk(AppContext& app) { showAlert(app, "Wrong disk in drive, or missing file."); }
void showWriteProtected(AppContext& app) {
    showAlert(app, "Disk write protected-don't use original!");
}

namespace {

// Writes on row 25 in the normal colours; the cursor and colours are put back.
void writeOnMessageRow(AppContext& app, std::string_view text, int blanks) {
    const int row = app.screen.cursorRow();
    const int column = app.screen.cursorColumn();
    const int foreground = app.screen.foreground();
    const int background = app.screen.background();
    app.screen.moveCursor(MessageRow, 1);
    setNormalColours(app);
    app.screen.write(text.substr(0, AlertWidth));
    app.screen.writeRepeated(' ', blanks);
    app.screen.setColours(foreground, background);
    app.screen.moveCursor(row, column);
}

} // namespace

bool showWaitNote(AppContext& app, std::string_view text) {
    if (!app.messageRowClear)
        return false;
    writeOnMessageRow(app, text, 0);
    return true;
}

void blankWaitNote(AppContext& app) { writeOnMessageRow(app, {}, AlertWidth); }

void clearRowsFrom(AppContext& app, int firstRow) {
    for (int row = firstRow; row < PromptAreaBottom; ++row) {
        app.screen.moveCursor(row, 1);
        app.screen.writeRepeated(' ', ScreenColumns);
    }
    // Column 80 of row 24 is left alone.
    app.screen.moveCursor(PromptAreaBottom, 1);
    app.screen.writeRepeated(' ', ScreenColumns - 1);
}

} // namespace qx
