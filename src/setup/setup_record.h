// The 232-byte record of QXSETUP3.CTL, shared with the suite's other
// programs. This program reads the display scheme and the date order from it
// and stamps the date of the last start of the Master Menu into it; every
// other byte belongs to the other programs and is carried through unchanged.
#pragma once

#include "date/date_serial.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace qx {

struct AppContext;

inline constexpr std::string_view SetupFileName = "QXSETUP3.CTL";
inline constexpr std::size_t SetupRecordLength = 232;
inline constexpr std::string_view SetupMagic = "QXS3";

// Field offsets, 0-based, in the file's order.
namespace setup_field {
inline constexpr std::size_t Magic = 0;           // 4 bytes "QXS3"
inline constexpr std::size_t LastDateSerial = 10; // 4 bytes, MBF single
inline constexpr std::size_t StatusLetter = 14;   // "@" to "Z"
inline constexpr std::size_t StatusDigit = 16;
inline constexpr std::size_t SchemeDigit = 18;
inline constexpr std::size_t DateFormatLetter = 20;
} // namespace setup_field

struct SetupRecord {
    std::array<unsigned char, SetupRecordLength> bytes;
    SetupRecord() { bytes.fill(' '); }
};
static_assert(sizeof(SetupRecord) == SetupRecordLength);

// Bytes 1-4 are "QXS3". Takes as many bytes as the caller has (at least 4 are needed).
bool hasSetupMagic(const unsigned char* bytes, std::size_t count);

// Start-up: the scheme digit of the setup file, or "0". Never shows anything.
char readSchemeDigit(AppContext& app);

} // namespace qx
