// The way out to the suite's Master Menu program: first a test that its file
// is there and can be started (before the setup file is touched), at the end
// its start in place of this program.
#include "console/console.h"
#include "frame/frame.h"

namespace qx {

namespace location {
inline constexpr ErrorLocation MenuOpen = 10501;
inline constexpr ErrorLocation MenuSize = 10502;
inline constexpr ErrorLocation MenuClose = 10503;
inline constexpr ErrorLocation MenuDelete = 10504;
inline constexpr ErrorLocation MenuStart = 10505;
inline constexpr ErrorLocation MenuEmptyClose = 10506;
inline constexpr ErrorLocation MenuStartable = 10507;
} // namespace location

namespace {

enum class Presence { Present, NotFound, NotReady };

Presence testPresence(AppContext& app) {
    std::unique_ptr<File> file;
    try {
        file = app.platform.files.open(MasterMenuFileName, OpenMode::ReadOnly, location::MenuOpen);
    } catch (const Failure& failure) {
        switch (failure.code) {
        case ErrorCode::DiskFull:
        case ErrorCode::TooManyFiles:
        case ErrorCode::PermissionDenied:
            return Presence::NotFound;
        case ErrorCode::DiskNotReady:
            return Presence::NotReady;
        default:
            throw;
        }
    }
    if (!file)
        return Presence::NotFound;
    if (file->size(location::MenuSize) != 0) {
        file->close(location::MenuClose);
        // A file this user cannot start is reported now, before the setup
        // file is stamped for a start that cannot happen.
        app.platform.programs.checkStartable(MasterMenuFileName, location::MenuStartable);
        return Presence::Present;
    }
    // An empty program file is a left-over of a failed copy: it goes.
    file->close(location::MenuEmptyClose);
    app.platform.files.remove(MasterMenuFileName, location::MenuDelete);
    return Presence::NotFound;
}

} // namespace

void checkMasterMenuProgram(AppContext& app) {
    for (;;) {
        switch (testPresence(app)) {
        case Presence::Present:
            return;
        case Presence::NotFound:
            showAlert(app, "Cannot find the Master Menu program ...");
            break;
        case Presence::NotReady:
            showDiskNotReady(app);
            break;
        }
        askDisketteOrExit(app);
    }
}

void transferToMasterMenu(AppContext& app) {
    for (;;) {
        setNormalColours(app);
        app.screen.moveCursor(22, 1);
        writePiece(app, Role::Normal, "One moment please, loading program ...");
        try {
            app.platform.programs.startInPlace(MasterMenuFileName, location::MenuStart);
            throw ProgramEnd{EndKind::MasterMenuStarted, 0};
        } catch (const Failure& failure) {
            if (failure.code != ErrorCode::DiskNotReady)
                throw;
        }
        showDiskNotReady(app);
        clearRowsFrom(app, 22);
        askContinueOrExit(app);
    }
}

} // namespace qx
