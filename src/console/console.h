// The console kit: reading keys into the shared key buffer, the standard
// prompts, the message row, the blanking of the prompt area, the one-line
// input block and the window scroll. Every screen draws and reads through
// these few verbs; results are left in the fields of AppContext.
#pragma once

#include "state/app_context.h"

#include <initializer_list>
#include <optional>
#include <string_view>

namespace qx {

// Screen rows with a meaning of their own.
inline constexpr int PromptAreaTop = 21; // rows 21-24: instructions and prompts
inline constexpr int PromptAreaBottom = 24;
inline constexpr int MessageRow = 25;     // alerts
inline constexpr int AlertWidth = 40;     // columns of row 25 that an alert may use

// Colour roles of a piece of text.
enum class Role { Normal, Highlight };
struct Piece {
    Role role;
    std::string_view text;
};

void setNormalColours(AppContext& app);
void setBlockColours(AppContext& app);
// Writes at the cursor; a highlighted piece changes only the foreground.
void writePiece(AppContext& app, Role role, std::string_view text);
void writePieces(AppContext& app, std::initializer_list<Piece> pieces);
void showCursorAt(AppContext& app, int row, int column);
// A rule of 79 "-" from column 1 of the row, in the highlight colour.
void drawRuleLine(AppContext& app, int row);
// The up and down arrows of the PC character set, as the help lines name the cursor keys.
inline constexpr std::string_view UpDownArrows = "\x18 \x19";

// Keys.
void readKey(AppContext& app);        // discards type-ahead, waits, sets escPressed
void readKeyNoFlush(AppContext& app); // keeps type-ahead (input block)
void pollKey(AppContext& app);        // takes a waiting key or leaves NoKeyCode
void discardTypeAhead(AppContext& app); // drops the keys typed so far

// The movements of the list and text screens, by the cursor keys or by the
// keypad digits 8 2 9 3 7 1 (Num Lock on, or the same digits typed).
enum class Movement { Up, Down, PageUp, PageDown, Home, End };
std::optional<Movement> movementOf(const KeyCode& key);

// The normal end of the program: the screen grey on black and cleared, then
// ProgramEnd. The prompts that offer to leave the program end it here.
[[noreturn]] void exitToDos(AppContext& app);

// Prompts.
void askYesNo(AppContext& app);            // yesAnswer, escPressed
void askContinueOrCancel(AppContext& app); // escPressed: cancel
void waitContinueOrCancel(AppContext& app);
void askDisketteOrExit(AppContext& app); // returns on Enter; Esc ends the program
void askContinueOrExit(AppContext& app);

// Message row.
void showAlert(AppContext& app, std::string_view text);
void showWrongKey(AppContext& app);
void showCannotMove(AppContext& app);
void showDiskNotReady(AppContext& app);
void showWrongDisk(AppContext& app);
void showWriteProtected(AppContext& app);
// Blanks the prompt area from the given row (21-24) down to row 24, column 79.
void clearRowsFrom(AppContext& app, int firstRow);
// A note on row 25 while the program waits, so that nobody takes the screen
// for frozen. Not an alert: no beep, the normal colours, and the cursor and
// colours left as they were. A pending alert keeps the row: the note is then
// not shown, and showWaitNote says so.
bool showWaitNote(AppContext& app, std::string_view text);
void blankWaitNote(AppContext& app);

// Input block of inputLength positions at the cursor; result in inputCount and workBuffer.
void editInputBlock(AppContext& app);
void resumeInputBlock(AppContext& app);

// Scrolls rows firstRow..lastRow by one row; the freed row gets the normal colours.
void scrollWindow(AppContext& app, ScrollDirection direction, int firstRow, int lastRow);

} // namespace qx
