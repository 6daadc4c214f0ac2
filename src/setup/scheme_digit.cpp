// The lenient start-up read of the setup file: only the scheme digit is
// wanted, and anything wrong with the file just means scheme 0.
//
// The file is read under a read lock, so that a record that another program
// of the suite is writing is read whole or not at all; a file that is still
// empty once the writers are out is deleted (see setup_lock.h).
#include "setup/setup_file.h"
#include "setup/setup_lock.h"
#include "state/setup_record.h"

#include <array>
#include <memory>

namespace qx {

namespace location {
inline constexpr ErrorLocation SchemeOpen = 30101;
inline constexpr ErrorLocation SchemeSize = 30102;
inline constexpr ErrorLocation SchemeClose = 30103;
inline constexpr ErrorLocation SchemeDelete = 30104;
inline constexpr ErrorLocation SchemeRead = 30105;
inline constexpr ErrorLocation SchemeEmptyClose = 30106;
inline constexpr ErrorLocation SchemeLock = 30107;
inline constexpr ErrorLocation SchemeEmptyOpen = 30108;
inline constexpr ErrorLocation SchemeEmptyLock = 30109;
inline constexpr ErrorLocation SchemeEmptySize = 30110;
inline constexpr ErrorLocation SchemeEmptyCloseAgain = 30111;
} // namespace location

namespace {

constexpr EmptyingSites EmptySites{location::SchemeEmptyClose, location::SchemeEmptyOpen,
                                   location::SchemeEmptyLock,  location::SchemeEmptySize,
                                   location::SchemeDelete,     location::SchemeEmptyCloseAgain};

} // namespace

char readSchemeDigit(AppContext& app) {
    for (;;) {
        LockedFile opened = openLocked(app, OpenMode::ReadOnly, LockKind::Reading,
                                       {location::SchemeOpen, location::SchemeLock});
        if (opened.outcome != Opening::Locked)
            return '0'; // a missing file is passed over; nothing is created
        std::unique_ptr<File>& file = opened.file;
        if (file->size(location::SchemeSize) == 0) {
            // Filled or replaced meanwhile by another program: read again.
            if (removeEmpty(app, std::move(file), EmptySites) == Emptying::Kept)
                continue;
            return '0';
        }
        std::array<unsigned char, setup_field::SchemeDigit + 1> head{};
        std::size_t got = file->readAt(0, head, location::SchemeRead);
        file->close(location::SchemeClose);
        if (!hasSetupMagic(head.data(), got) || got <= setup_field::SchemeDigit)
            return '0';
        char digit = static_cast<char>(head[setup_field::SchemeDigit]);
        return (digit >= '0' && digit <= '9') ? digit : '0';
    }
}

} // namespace qx
