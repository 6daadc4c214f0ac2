// The strict read of the setup record and its write, on the way to the
// Master Menu. Both insist: each attempt opens the file once and closes it
// again, and between attempts an alert and a prompt let the user put things
// right (Enter tries again) or return to DOS (Esc).
//
// Nothing is ever created: a missing file takes the path of an empty one.
// The write puts all 232 bytes at offset 0 in one write and syncs them, so
// the stamped record is on the disk before the Master Menu starts; the bytes
// of a longer file beyond the record are never touched.
#include "console/console.h"
#include "frame/app_context.h"
#include "setup/setup_record.h"

#include <algorithm>

namespace qx {

namespace location {
inline constexpr ErrorLocation ReadOpen = 30201;
inline constexpr ErrorLocation ReadSize = 30202;
inline constexpr ErrorLocation ReadEmptyClose = 30203;
inline constexpr ErrorLocation ReadEmptyDelete = 30204;
inline constexpr ErrorLocation ReadRecord = 30205;
inline constexpr ErrorLocation ReadClose = 30206;
inline constexpr ErrorLocation ReadDefectiveClose = 30207;
inline constexpr ErrorLocation WriteOpen = 30211;
inline constexpr ErrorLocation WriteSize = 30212;
inline constexpr ErrorLocation WriteEmptyClose = 30213;
inline constexpr ErrorLocation WriteEmptyDelete = 30214;
inline constexpr ErrorLocation WriteRecord = 30215;
inline constexpr ErrorLocation WriteSync = 30216;
inline constexpr ErrorLocation WriteClose = 30217;
} // namespace location

namespace {

enum class Attempt { Done, Defective, WrongDisk, NotReady, WriteProtected };

// Opens the setup file for reading and writing. The codes that mean "not
// this disk" give `refused`, a drive that is not ready gives NotReady; any
// other failure is not ours to handle.
std::unique_ptr<File> openSetupFile(AppContext& app, ErrorLocation where, Attempt refused,
                                    Attempt& outcome) {
    try {
        return app.platform.files.open(SetupFileName, OpenMode::ReadWrite, where);
    } catch (const Failure& failure) {
        switch (failure.code) {
        case ErrorCode::DiskFull:
        case ErrorCode::TooManyFiles:
        case ErrorCode::PermissionDenied:
            outcome = refused;
            return nullptr;
        case ErrorCode::DiskNotReady:
            outcome = Attempt::NotReady;
            return nullptr;
        default:
            throw;
        }
    }
}

// An empty file does not survive: it is closed and deleted.
bool removedAsEmpty(AppContext& app, File& file, ErrorLocation sizeAt, ErrorLocation closeAt,
                    ErrorLocation deleteAt) {
    if (file.size(sizeAt) != 0)
        return false;
    file.close(closeAt);
    app.platform.files.remove(SetupFileName, deleteAt);
    return true;
}

Attempt tryRead(AppContext& app) {
    Attempt outcome = Attempt::Done;
    std::unique_ptr<File> file =
        openSetupFile(app, location::ReadOpen, Attempt::Defective, outcome);
    if (outcome != Attempt::Done)
        return outcome;
    if (!file)
        return Attempt::Defective; // missing: reported like an empty file
    if (removedAsEmpty(app, *file, location::ReadSize, location::ReadEmptyClose,
                       location::ReadEmptyDelete))
        return Attempt::Defective;

    // A short file gives what it holds; the rest of the record stays blank.
    std::array<unsigned char, SetupRecordLength> bytes;
    bytes.fill(' ');
    std::size_t held = 0;
    try {
        for (;;) {
            std::size_t got = file->readAt(held, std::span(bytes).subspan(held),
                                           location::ReadRecord);
            held += got;
            if (got == 0 || held == bytes.size())
                break;
        }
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

Attempt tryWrite(AppContext& app) {
    Attempt outcome = Attempt::Done;
    std::unique_ptr<File> file =
        openSetupFile(app, location::WriteOpen, Attempt::WrongDisk, outcome);
    if (outcome != Attempt::Done)
        return outcome;
    if (!file)
        return Attempt::WrongDisk; // never made again
    if (removedAsEmpty(app, *file, location::WriteSize, location::WriteEmptyClose,
                       location::WriteEmptyDelete))
        return Attempt::WrongDisk; // the write never fills an empty file
    try {
        file->writeAt(0, app.setupRecord.bytes, location::WriteRecord);
        file->sync(location::WriteSync);
        file->close(location::WriteClose);
    } catch (const Failure& failure) {
        switch (failure.code) {
        case ErrorCode::PermissionDenied:
            file.reset();
            return Attempt::WriteProtected;
        case ErrorCode::DiskNotReady:
            file.reset();
            return Attempt::NotReady;
        case ErrorCode::DiskFull:
            // Only a short file can grow; a full disk is told like a wrong one,
            // and the user may free room and try again.
            file.reset();
            return Attempt::WrongDisk;
        default:
            throw;
        }
    }
    return Attempt::Done;
}

// The alert and prompt between two attempts.
void promptAfter(AppContext& app, Attempt outcome) {
    switch (outcome) {
    case Attempt::Done:
        return;
    case Attempt::Defective:
        showAlert(app, "File QXSETUP3.CTL missing or defective.");
        askDisketteOrExit(app);
        return;
    case Attempt::WrongDisk:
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
