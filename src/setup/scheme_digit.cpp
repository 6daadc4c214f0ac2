// The lenient start-up read of the setup file: only the scheme digit is
// wanted, and anything wrong with the file just means scheme 0.
#include "setup/setup_file.h"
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
} // namespace location

char readSchemeDigit(AppContext& app) {
    std::unique_ptr<File> file;
    try {
        file = app.platform.files.open(SetupFileName, OpenMode::ReadOnly, location::SchemeOpen);
    } catch (const Failure& failure) {
        switch (failure.code) {
        case ErrorCode::DiskFull:
        case ErrorCode::TooManyFiles:
        case ErrorCode::PermissionDenied:
        case ErrorCode::DiskNotReady:
            return '0';
        default:
            throw;
        }
    }
    if (!file)
        return '0'; // a missing file is passed over; nothing is created
    if (file->size(location::SchemeSize) == 0) {
        file->close(location::SchemeEmptyClose);
        app.platform.files.remove(SetupFileName, location::SchemeDelete);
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

} // namespace qx
