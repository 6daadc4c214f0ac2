// The setup file under the locks of the suite's programs, shared by the
// start-up read and the strict read and write. Another program rewrites the
// file by locking it, cutting it short and writing its record: a reader
// waits for its lock, and an empty file is deleted only under a write lock,
// once it is seen to be still empty and still the file of that name.
#pragma once

#include "state/app_context.h"

#include <memory>

namespace qx {

// What came of opening the setup file and locking it. Refused stands for
// the codes that mean "not this disk" (61, 67, 70), NotReady for 71, the
// drive gone or the file held by another program beyond the wait.
enum class Opening { Locked, Missing, Refused, NotReady };

enum class LockKind { Reading, Writing };

struct LockedFile {
    std::unique_ptr<File> file; // set when Locked
    Opening outcome = Opening::Missing;
};

struct OpeningSites {
    ErrorLocation open;
    ErrorLocation lock;
};

// Opens the setup file and locks it. While another program holds it, keys
// are attended to (a resize is repainted) and after a moment row 25 says
// that the program waits; that note goes when the wait ends. Failures of
// other codes are thrown.
LockedFile openLocked(AppContext& app, OpenMode mode, LockKind kind, OpeningSites sites);

// What came of deleting an empty setup file.
enum class Emptying { Removed, Kept, Refused, NotReady };

struct EmptyingSites {
    ErrorLocation close;    // the empty file as it was opened
    ErrorLocation open;     // the file opened again for the write lock
    ErrorLocation lock;
    ErrorLocation size;     // seen again under that lock
    ErrorLocation remove;
    ErrorLocation closeAgain;
};

// The file was found empty under a read lock: it is closed, then opened
// again and locked for writing, and deleted if it is still empty and still
// the file of that name. Kept: another program has filled it or put
// another in its place meanwhile (or removed it), and the read starts again.
Emptying removeEmpty(AppContext& app, std::unique_ptr<File> file, EmptyingSites sites);

// The same under a write lock already held on the file: deleted if it is
// still the file of that name, then closed.
Emptying removeEmptyLocked(File& file, ErrorLocation remove, ErrorLocation close);

} // namespace qx
