// Opening and locking the setup file, the note on row 25 while a lock is
// awaited, and the deletion of an empty file under a write lock.
#include "setup/setup_lock.h"
#include "console/console.h"
#include "state/setup_record.h"

#include <chrono>
#include <string_view>

namespace qx {

namespace {

// A wait shorter than this goes unremarked.
constexpr std::chrono::milliseconds WaitNoteDelay{500};
constexpr std::string_view WaitNote = "QXSETUP3.CTL in use, waiting...";

// The lock's wait as the user sees it. Keys typed meanwhile are taken and
// dropped, as the write drops its type-ahead: they were typed at a screen
// that seemed frozen, not at the one that comes after the wait.
class LockWait {
  public:
    explicit LockWait(AppContext& app) : app_(app) {}
    LockWaitHook hook() {
        return [this](std::chrono::milliseconds waited) { attend(waited); };
    }
    void end() {
        if (noteShown_)
            blankWaitNote(app_);
        noteShown_ = false;
    }

  private:
    void attend(std::chrono::milliseconds waited) {
        if (!noteShown_ && waited >= WaitNoteDelay)
            noteShown_ = showWaitNote(app_, WaitNote);
        // After the note, so that the keyboard shows it at once; a resize is
        // repainted here, and the end request heard.
        pollKey(app_);
    }

    AppContext& app_;
    bool noteShown_ = false;
};

void lock(File& file, LockKind kind, const LockWaitHook& hook, ErrorLocation where) {
    if (kind == LockKind::Reading)
        file.lockForReading(hook, where);
    else
        file.lockForWriting(hook, where);
}

// Of a failure being handled: the codes that the reads and the write tell
// the user of; any other is rethrown.
Opening classified(const Failure& failure) {
    switch (failure.code) {
    case ErrorCode::DiskFull:
    case ErrorCode::TooManyFiles:
    case ErrorCode::PermissionDenied:
        return Opening::Refused;
    case ErrorCode::DiskNotReady:
        return Opening::NotReady;
    default:
        throw; // called while the failure is being handled
    }
}

} // namespace

LockedFile openLocked(AppContext& app, OpenMode mode, LockKind kind, OpeningSites sites) {
    LockedFile opened;
    try {
        opened.file = app.platform.files.open(SetupFileName, mode, sites.open);
    } catch (const Failure& failure) {
        opened.outcome = classified(failure);
        return opened;
    }
    if (!opened.file)
        return opened;
    LockWait wait(app);
    try {
        lock(*opened.file, kind, wait.hook(), sites.lock);
    } catch (const Failure& failure) {
        wait.end();
        opened.file.reset(); // closed quietly: it was never used
        opened.outcome = classified(failure);
        return opened;
    }
    wait.end();
    opened.outcome = Opening::Locked;
    return opened;
}

Emptying removeEmpty(AppContext& app, std::unique_ptr<File> file, EmptyingSites sites) {
    // The read lock goes first: two readers that both waited for a write
    // lock on top of their own read locks would keep each other out.
    file->close(sites.close);
    file.reset();
    LockedFile again = openLocked(app, OpenMode::ReadWrite, LockKind::Writing, {sites.open, sites.lock});
    switch (again.outcome) {
    case Opening::Locked:
        break;
    case Opening::Missing:
        return Emptying::Kept; // removed by another: the read finds it missing
    case Opening::Refused:
        return Emptying::Refused;
    case Opening::NotReady:
        return Emptying::NotReady;
    }
    if (again.file->size(sites.size) != 0) {
        again.file->close(sites.closeAgain);
        return Emptying::Kept;
    }
    return removeEmptyLocked(*again.file, sites.remove, sites.closeAgain);
}

Emptying removeEmptyLocked(File& file, ErrorLocation remove, ErrorLocation close) {
    const bool removed = file.removeIfStillNamed(remove);
    file.close(close);
    return removed ? Emptying::Removed : Emptying::Kept;
}

} // namespace qx
