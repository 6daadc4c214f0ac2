// The strict read of the setup record and its write, on the way to the
// Master Menu. Both insist: each attempt opens the file once and closes it
// again, and between attempts an alert and a prompt let the user put things
// right (Enter tries again) or return to DOS (Esc).
//
// Nothing is ever created: a missing file takes the path of an empty one.
// The file is shared with the suite's other programs, which may write it
// at any time: the read takes a read lock, so that it never sees a record
// half-written, and an empty file is deleted only as setup_lock.h says; the
// write locks the file, reads the record again, and puts only this
// program's stamp into what it finds. A program that keeps the file locked
// for more than a few seconds makes the drive "not ready": the user may try
// again or return to DOS. The write puts all 232 bytes at offset 0 in one
// write and syncs them, so the stamped record is on the disk before the
// Master Menu starts; the bytes of a longer file beyond the record are
// never touched. A write that fails part of the way
// (a disk that fills, a file-size limit) puts the old bytes and length
// back, so the file holds either the old record or the whole new one.
#include "setup/setup_file.h"
#include "console/console.h"
#include "setup/setup_lock.h"
#include "state/setup_record.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace qx {

namespace location {
// Numbered in the order the sites were added, not in call order: a number
// that an error report has shown keeps naming the same site.
// The read.
inline constexpr ErrorLocation ReadOpen = 30201;
inline constexpr ErrorLocation ReadSize = 30202;
inline constexpr ErrorLocation ReadRecord = 30205;
inline constexpr ErrorLocation ReadClose = 30206;
inline constexpr ErrorLocation ReadDefectiveClose = 30207;
inline constexpr ErrorLocation ReadLock = 30208;
// The read's deletion of an empty file.
inline constexpr EmptyingSites ReadEmpty{
    .close = 30203, .open = 30209, .lock = 30210, .size = 30223, .remove = 30204, .closeAgain = 30224};
// The write.
inline constexpr ErrorLocation WriteOpen = 30211;
inline constexpr ErrorLocation WriteSize = 30212;
inline constexpr ErrorLocation WriteEmptyClose = 30213;
inline constexpr ErrorLocation WriteEmptyDelete = 30214;
inline constexpr ErrorLocation WriteRecord = 30215;
inline constexpr ErrorLocation WriteSync = 30216;
inline constexpr ErrorLocation WriteClose = 30217;
inline constexpr ErrorLocation WriteLock = 30218;
inline constexpr ErrorLocation WriteReread = 30219;
inline constexpr ErrorLocation WriteDefectiveClose = 30220;
inline constexpr ErrorLocation WriteRestore = 30221;
inline constexpr ErrorLocation WriteLockedSize = 30222;
} // namespace location

namespace {

// NotOnThisDisk: the file is missing, was an empty one and is deleted, or
// its open was refused with a code that means "not this disk". Again:
// another program changed the file while an empty one was to be deleted; the
// attempt is made again at once, without a prompt.
enum class Attempt { Done, Defective, NotOnThisDisk, DiskFull, NotReady, WriteProtected, Again };

// What the open and the lock leave to the user: the codes that mean "not
// this disk" give `refused`, a missing file too; a drive that is not ready
// or a file held too long gives NotReady.
Attempt attemptOf(Opening opening, Attempt refused) {
    switch (opening) {
    case Opening::Locked:
        return Attempt::Done;
    case Opening::Missing:
    case Opening::Refused:
        return refused;
    case Opening::NotReady:
        return Attempt::NotReady;
    }
    return refused;
}

// Record 1 as the file holds it: a short file gives what it has, the rest of
// the record stays blank. Returns how many bytes the file held.
std::size_t readRecordBytes(File& file, std::array<unsigned char, SetupRecordLength>& bytes,
                            ErrorLocation where) {
    bytes.fill(' ');
    std::size_t held = 0;
    for (;;) {
        std::size_t got = file.readAt(held, std::span(bytes).subspan(held), where);
        held += got;
        if (got == 0 || held == bytes.size())
            return held;
    }
}

Attempt tryRead(AppContext& app) {
    LockedFile opened = openLocked(app, OpenMode::ReadWrite, LockKind::Reading,
                                   {location::ReadOpen, location::ReadLock});
    if (opened.outcome != Opening::Locked)
        return attemptOf(opened.outcome, Attempt::Defective); // missing: told like an empty file
    std::unique_ptr<File>& file = opened.file;
    if (file->size(location::ReadSize) == 0) {
        switch (removeEmpty(app, std::move(file), location::ReadEmpty)) {
        case Emptying::Removed:
        case Emptying::Refused:
            return Attempt::Defective;
        case Emptying::NotReady:
            return Attempt::NotReady;
        case Emptying::Kept:
            return Attempt::Again;
        }
    }

    std::array<unsigned char, SetupRecordLength> bytes;
    std::size_t held = 0;
    try {
        held = readRecordBytes(*file, bytes, location::ReadRecord);
    } catch (const Failure& failure) {
        if (failure.code != ErrorCode::DiskNotReady)
            throw;
        file.reset(); // closed quietly: the drive is gone anyway
        return Attempt::NotReady;
    }
    if (!passesFullTest(bytes.data(), held)) {
        file->close(location::ReadDefectiveClose);
        return Attempt::Defective;
    }
    app.setupRecord.bytes = bytes;
    file->close(location::ReadClose);
    return Attempt::Done;
}

// After a write that failed part of the way: the old bytes and the old
// length again. Both fit where they were, so neither needs room the write
// did not find; if even they fail, the write's own failure is what is told.
void restoreOldRecord(File& file, const SetupRecord& old, std::size_t held, std::uint64_t oldLength) {
    try {
        file.writeAt(0, std::span(old.bytes).first(held), location::WriteRestore);
        file.resize(oldLength, location::WriteRestore);
    } catch (const Failure&) {
    }
}

// Writes the stamped record over the old one, syncs and closes. The codes
// that the user can put right end the attempt with their prompt.
Attempt writeStamped(std::unique_ptr<File> file, const SetupRecord& record, const SetupRecord& old,
                     std::size_t held, std::uint64_t oldLength) {
    try {
        try {
            file->writeAt(0, record.bytes, location::WriteRecord);
        } catch (const Failure&) {
            restoreOldRecord(*file, old, held, oldLength);
            throw;
        }
        file->sync(location::WriteSync);
        file->close(location::WriteClose);
    } catch (const Failure& failure) {
        switch (failure.code) {
        case ErrorCode::PermissionDenied:
            return Attempt::WriteProtected;
        case ErrorCode::DiskNotReady:
            return Attempt::NotReady;
        case ErrorCode::DiskFull:
            return Attempt::DiskFull; // only a short file can grow
        default:
            throw;
        }
    }
    return Attempt::Done;
}

Attempt tryWrite(AppContext& app) {
    // The lock comes before the empty-file test: a program that holds it may
    // be filling a file it has just made, which is not an empty one to delete.
    LockedFile opened = openLocked(app, OpenMode::ReadWrite, LockKind::Writing,
                                   {location::WriteOpen, location::WriteLock});
    if (opened.outcome != Opening::Locked)
        return attemptOf(opened.outcome, Attempt::NotOnThisDisk); // missing: never made again
    std::unique_ptr<File>& file = opened.file;
    // Keys typed while the lock was awaited are not for the Master Menu.
    discardTypeAhead(app);
    if (file->size(location::WriteSize) == 0) {
        // The write never fills an empty file.
        if (removeEmptyLocked(*file, location::WriteEmptyDelete, location::WriteEmptyClose) ==
            Emptying::Removed)
            return Attempt::NotOnThisDisk;
        return Attempt::Again;
    }
    // Under the lock, what is on the disk now is what the stamp goes into.
    SetupRecord record;
    std::size_t held = 0;
    std::uint64_t oldLength = 0;
    try {
        oldLength = file->size(location::WriteLockedSize);
        held = readRecordBytes(*file, record.bytes, location::WriteReread);
    } catch (const Failure& failure) {
        if (failure.code != ErrorCode::DiskNotReady)
            throw;
        file.reset();
        return Attempt::NotReady;
    }
    if (!passesFullTest(record.bytes.data(), held)) {
        file->close(location::WriteDefectiveClose);
        return Attempt::Defective;
    }
    const SetupRecord old = record;
    copyStamp(app.setupRecord, record);
    const Attempt written = writeStamped(std::move(file), record, old, held, oldLength);
    if (written == Attempt::Done)
        app.setupRecord = record;
    return written;
}

// The alert and prompt between two attempts.
void promptAfter(AppContext& app, Attempt outcome) {
    switch (outcome) {
    case Attempt::Done:
    case Attempt::Again:
        return;
    case Attempt::Defective:
        showAlert(app, "File QXSETUP3.CTL missing or defective.");
        askDisketteOrExit(app);
        return;
    case Attempt::NotOnThisDisk:
    case Attempt::DiskFull:
        // The DOS prompt for both; after a full disk the user may free room
        // and try again.
        showWrongDisk(app);
        askDisketteOrExit(app);
        return;
    case Attempt::NotReady:
        showDiskNotReady(app);
        askContinueOrExit(app);
        return;
    case Attempt::WriteProtected:
        showWriteProtected(app);
        askContinueOrExit(app);
        return;
    }
}

} // namespace

void readSetupRecord(AppContext& app) {
    for (Attempt outcome = tryRead(app); outcome != Attempt::Done; outcome = tryRead(app))
        promptAfter(app, outcome);
}

void writeSetupRecord(AppContext& app) {
    for (Attempt outcome = tryWrite(app); outcome != Attempt::Done; outcome = tryWrite(app))
        promptAfter(app, outcome);
}

} // namespace qx
