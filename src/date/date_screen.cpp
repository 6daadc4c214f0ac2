// The date warning and entry screen: why the date matters, six digits in the
// order of the setup record's date letter, and one more question when the
// typed date lies before the release of the program.
#include "date/date_screen.h"
#include "console/console.h"

#include <array>
#include <string_view>

namespace qx {

namespace {

// Where month, day and year stand among the three digit pairs (0, 1, 2).
struct DateOrder {
    char letter;
    std::string_view formatText;
    int monthPair;
    int dayPair;
    int yearPair;
};

// The first row is also the order for every letter not in the table.
constexpr std::array<DateOrder, 4> DateOrders = {{
    {'M', "mmddyy format.", 0, 1, 2},
    {'D', "ddmmyy format.", 1, 0, 2},
    {'Y', "yymmdd format.", 1, 2, 0},
    {'B', "yyddmm format.", 2, 1, 0},
}};

const DateOrder& dateOrderOf(char letter) {
    for (const DateOrder& order : DateOrders)
        if (order.letter == letter)
            return order;
    return DateOrders[0];
}

constexpr int EntryLength = 6;

bool entryIsSixDigits(const AppContext& app) {
    if (app.inputCount < EntryLength)
        return false;
    for (int i = 0; i < EntryLength; ++i)
        if (app.workBuffer[i] < '0' || app.workBuffer[i] > '9')
            return false;
    return true;
}

int digitPair(const AppContext& app, int pair) {
    return (app.workBuffer[2 * pair] - '0') * 10 + (app.workBuffer[2 * pair + 1] - '0');
}

// Asks whether a date before the release is meant. True: accepted.
bool acceptEarlyDate(AppContext& app) {
    showAlert(app, "Warning: Unexpected date value");
    app.screen.moveCursor(PromptAreaBottom, 1);
    writePieces(app, {{Role::Normal, "Press "},
                      {Role::Highlight, "Enter"},
                      {Role::Normal, " to accept this date, or "},
                      {Role::Highlight, "Esc"},
                      {Role::Normal, " to re-try:"},
                      {Role::Normal, "              "}});
    for (;;) {
        showCursorAt(app, PromptAreaBottom, 51);
        readKey(app);
        if (app.escPressed) {
            clearRowsFrom(app, PromptAreaBottom);
            return false;
        }
        if (app.keyCode.first == keys::Enter)
            return true;
        showWrongKey(app);
    }
}

} // namespace

void enterDate(AppContext& app) {
    const DateOrder& order = dateOrderOf(dateFormatLetter(app.setupRecord));
    app.screen.moveCursor(PromptAreaBottom, 1);
    writePiece(app, Role::Normal, "Enter the date here, as six consecutive digits in ");
    writePiece(app, Role::Normal, order.formatText);
    app.inputLength = EntryLength;
    editInputBlock(app);
    for (;;) {
        if (app.escPressed)
            return;
        if (!entryIsSixDigits(app)) {
            showAlert(app, "6 digits only, in proper format");
        } else {
            int month = digitPair(app, order.monthPair);
            int day = digitPair(app, order.dayPair);
            int yearOffset = yearOffsetOfTwoDigitYear(digitPair(app, order.yearPair));
            if (std::optional<DateSerial> serial = makeDateSerial(yearOffset, month, day)) {
                app.enteredSerial = *serial;
                app.enteredDate = CalendarDate{yearOffset + 1920, month, day};
                return;
            }
            showAlert(app, "Improper month, day or year");
        }
        // The typed text stays, so that Backspace can mend it.
        resumeInputBlock(app);
    }
}

void showDateWarning(AppContext& app) {
    setNormalColours(app);
    app.screen.clear();
    app.screen.moveCursor(PromptAreaTop, 1);
    for (std::string_view line :
         {"Either you didn't type in the current date when you started your",
          "computer, or your computer's clock battery is weak or defective.",
          "The current date is needed, for performing certain calculations."}) {
        writePiece(app, Role::Normal, line);
        app.screen.newLine();
    }
    for (;;) {
        enterDate(app);
        if (app.escPressed)
            return;
        if (app.enteredSerial >= app.releaseSerial || acceptEarlyDate(app))
            break;
    }
    app.currentSerial = app.enteredSerial;
    setSystemDate(app.platform.clock, app.enteredDate.year - 1920, app.enteredDate.month, app.enteredDate.day);
    app.escPressed = false;
}

} // namespace qx
