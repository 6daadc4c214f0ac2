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
inline constexpr ErrorLocation SchemeRead = 30105;
inline constexpr ErrorLocation SchemeLock = 30107;
// The deletion of an empty file.
inline constexpr EmptyingSites SchemeEmpty{
    .close = 30106, .open = 30108, .lock = 30109, .size = 30110, .remove = 30104, .closeAgain = 30111};
} // namespace location

char readSchemeDigit(AppContext& app) {
    for (;;) {
        LockedFile opened = openLocked(app, OpenMode::ReadOnly, LockKind::Reading,
                                       {location::SchemeOpen, location::SchemeLock});
        if (opened.outcome != Opening::Locked)
            return '0'; // a missing file is passed over; nothing is created
        std::unique_ptr<File>& file = opened.file;
        if (file->size(location::SchemeSize) == 0) {
            // Filled or replaced meanwhile by another program: read again.
            if (removeEmpty(app, std::move(file), location::SchemeEmpty) == Emptying::Kept)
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
