// What every printout shares: the options question, the page prompt, the
// poll for Esc between lines, printer faults, opening and closing.
// Each printout catches Failure around its printing steps and hands what it
// caught to handlePrinterFault, which tells a printer fault and rethrows the rest.
//
// A printer that keeps the program waiting (a write that does not finish, a
// spooler that does not end) asks the channel's wait hook meanwhile, which
// polls for Esc as between lines. A cancel there gives the channel up; the
// printout then ends as cancelled at its next poll, page or close.
#include "console/console.h"
#include "printing/printer.h"

#include "manual/manual.h"

#include <algorithm>

namespace qx {

namespace {

constexpr ErrorLocation OpenSite = 60101;
constexpr ErrorLocation CloseSite = 60102;

constexpr std::string_view ManualName = "QUORVEX 3.00 user manual";

void tellPrinterFault(AppContext& app) { showAlert(app, PrinterFaultText); }

enum class FaultAtClose { Tell, Ignore };

void closeChannel(AppContext& app, FaultAtClose atClose) {
    std::unique_ptr<PrinterChannel> channel = std::move(app.printerChannel);
    if (!channel)
        return;
    // Cancelled: nothing more of it may print (a spooler submits nothing).
    if (app.escPressed || app.printoutGivenUp) {
        channel->cancel();
        app.printoutGivenUp = false;
        app.escPressed = true;
        return;
    }
    try {
        channel->close(CloseSite);
    } catch (const Failure& failure) {
        if (!isPrinterFault(failure.code))
            throw;
        if (atClose == FaultAtClose::Tell)
            tellPrinterFault(app);
    }
    if (app.printoutGivenUp) {
        app.printoutGivenUp = false;
        app.escPressed = true;
    }
}

// The wait hook: Esc asks "Cancel printing" as between lines. The printout's
// own escPressed (a cancel that waits for its close) is left as it was.
PrinterWait waitForPrinter(AppContext& app) {
    const bool cancelledBefore = app.escPressed;
    pollPrintCancel(app);
    const bool cancel = app.escPressed;
    app.escPressed = cancelledBefore;
    if (!cancel)
        return PrinterWait::GoOn;
    app.printoutGivenUp = true;
    return PrinterWait::GiveUp;
}

} // namespace

std::string contentsPrintoutTitle() { return std::string(ManualName) + " - table of contents"; }

std::string chapterPrintoutTitle(int row) {
    std::string_view label = labelField(row);
    label.remove_prefix(std::min(label.find_first_not_of(' '), label.size()));
    std::string title(ManualName);
    title.append(isAppendix(row) ? " - appendix " : " - chapter ");
    title.append(label);
    return title;
}

void askPrintOptions(AppContext& app) {
    app.screen.moveCursor(21, 1);
    writePieces(app, {{Role::Normal, "Press the "},
                      {Role::Highlight, "Esc"},
                      {Role::Normal, " key to cancel printing any time."}});
    app.screen.moveCursor(22, 1);
    writePiece(app, Role::Normal, "Do you wish to pause between pages");
    askYesNo(app);
    if (app.escPressed)
        return;
    app.pauseBetweenPages = app.yesAnswer;
    clearRowsFrom(app, 22);
    app.escPressed = false;
}

void openPrinter(AppContext& app, std::string_view title) {
    app.printoutGivenUp = false;
    app.printerChannel = app.platform.printer.open(title, OpenSite);
    app.printerChannel->setWaitHook([&app] { return waitForPrinter(app); });
}

void beginPrinterPage(AppContext& app) {
    app.escPressed = false;
    if (!app.pauseBetweenPages || app.printoutGivenUp)
        return pollPrintCancel(app);
    app.screen.moveCursor(24, 1);
    writePieces(app, {{Role::Normal, "Get printer ready and press "},
                      {Role::Highlight, "Enter"},
                      {Role::Normal, " to continue."}});
    waitContinueOrCancel(app);
}

void pollPrintCancel(AppContext& app) {
    // Given up while the printer kept the program waiting: cancelled for good.
    app.escPressed = app.printoutGivenUp;
    if (app.escPressed)
        return;
    pollKey(app);
    // Any key but Esc is dropped here.
    if (app.keyCode != plainKey(keys::Esc))
        return;
    app.screen.moveCursor(24, 1);
    writePiece(app, Role::Normal, "Cancel printing");
    askYesNo(app);
    bool cancel = app.escPressed || app.yesAnswer;
    clearRowsFrom(app, 24);
    app.escPressed = cancel;
}

void handlePrinterFault(AppContext& app, const Failure& failure) {
    if (!isPrinterFault(failure.code))
        throw failure;
    tellPrinterFault(app);
    // The fault is told once; what the close says about it adds nothing.
    closeChannel(app, FaultAtClose::Ignore);
    app.escPressed = false;
}

void closePrinter(AppContext& app) { closeChannel(app, FaultAtClose::Tell); }

void printLine(AppContext& app, std::string_view text, ErrorLocation where) {
    app.printerChannel->write(text, PrinterLineEnd, where);
}

void printFormFeed(AppContext& app, ErrorLocation where) {
    app.printerChannel->write({}, std::string_view(&FormFeed, 1), where);
}

} // namespace qx
