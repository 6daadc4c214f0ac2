// Placeholder for the Enter flow until it exists:
// Enter is refused on the start screen.
#include "console/console.h"
#include "frame/app_context.h"

namespace qx {

void runEnterFlow(AppContext& app) {
    showWrongKey(app);
    showStartScreen(app);
}

} // namespace qx
