// Enter on the start screen: the one path on which this program writes the
// setup file. The order is fixed: the Master Menu program is looked for
// before the setup file is touched, and the record is written only once the
// date has been accepted, so leaving with Esc leaves the file as it was.
#include "console/console.h"
#include "date/date_screen.h"
#include "frame/frame.h"
#include "setup/setup_file.h"
#include "state/setup_record.h"

namespace qx {

void runEnterFlow(AppContext& app) {
    clearRowsFrom(app, PromptAreaTop);
    checkMasterMenuProgram(app);
    readSetupRecord(app);
    DateSerial stored = lastDateSerial(app.setupRecord);
    if (dateNeedsWarning(app.currentSerial, stored, app.releaseSerial)) {
        showDateWarning(app);
        clearRowsFrom(app, PromptAreaTop);
        if (app.escPressed)
            exitToDos(app);
    }
    // The serial of start-up (or of the typed date), even if midnight has passed since.
    stampSetupRecord(app.setupRecord, app.currentSerial);
    writeSetupRecord(app);
    transferToMasterMenu(app);
}

} // namespace qx
