// The setup file QXSETUP3.CTL as the program reads and writes it: the quiet
// read of the scheme digit at start-up (scheme_digit.cpp), and the strict
// read and the stamped write on the way to the Master Menu (setup_file.cpp).
// The record's layout and fields are in state/setup_record.h.
#pragma once

#include "state/app_context.h"

namespace qx {

// Start-up: the scheme digit of the setup file, or "0". Never shows anything.
char readSchemeDigit(AppContext& app);

// The strict read and the write on the way to the Master Menu. Both repeat
// with an alert and a prompt until they succeed; Esc in a prompt ends the
// program. The read leaves the record in app.setupRecord. The write takes
// the stamp of app.setupRecord to the record as it is on the disk at that
// moment (read again under a write lock, so that what another program of
// the suite wrote since our read is kept), writes it in one write, synced,
// and leaves the record written in app.setupRecord. A write that fails part
// of the way puts the file back as it was.
void readSetupRecord(AppContext& app);
void writeSetupRecord(AppContext& app);

} // namespace qx
