// Scrolling a band of full-width rows by one row, as the PC video BIOS does.
// The model keeps the scroll, so the terminal replays it as one scroll
// instead of redrawing the band.
#include "console/console.h"

namespace qx {

void scrollWindow(AppContext& app, ScrollDirection direction, int firstRow, int lastRow) {
    // The freed row always gets the normal colours, whatever colours are in force.
    Attribute fill = makeAttribute(app.colours.normalForeground, app.colours.normalBackground);
    app.screen.scrollWindow(direction, firstRow, lastRow, fill);
}

} // namespace qx
