// Placeholders for the user manual and the Enter flow until they exist:
// both keys are refused on the start screen.
#include "console/console.h"
#include "frame/app_context.h"

namespace qx {

void showChapterSelection(AppContext& app) { showWrongKey(app); }
void runEnterFlow(AppContext& app) {
    showWrongKey(app);
    showStartScreen(app);
}

} // namespace qx
