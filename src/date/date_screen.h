// The date warning and entry screen, shown on the way to the Master Menu when
// the system date looks wrong. The date rules it applies are in state/date_serial.h.
#pragma once

#include "state/app_context.h"

namespace qx {

// The date warning and entry screen. Returns with escPressed true when the
// user left the entry field with Esc (nothing changed), or with
// currentSerial and the system clock holding the typed date.
void showDateWarning(AppContext& app);
// The entry prompt on row 24 and the six-digit field, with its tests. Leaves
// enteredSerial and enteredDate set, or escPressed true.
void enterDate(AppContext& app);

} // namespace qx
