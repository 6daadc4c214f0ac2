// The 232-byte record of QXSETUP3.CTL, shared with the suite's other
// programs. This program reads the display scheme and the date order from it
// and stamps the date of the last start of the Master Menu into it; every
// other byte belongs to the other programs and is carried through unchanged.
#pragma once

#include "state/date_serial.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace qx {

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

// Microsoft Binary Format single precision, 4 bytes in file order: 23
// mantissa bits (lowest first), the sign in bit 7 of byte 2, the exponent
// biased by 128 in byte 3 (0 means the value 0). Every whole number below
// 2^24 is held exactly. Values too large for the format give the largest
// one of that sign; values too small, and NaN, give 0.
using MbfSingle = std::array<unsigned char, 4>;
MbfSingle encodeMbfSingle(float value);
float decodeMbfSingle(const MbfSingle& bytes);

// Field access; writing a field changes only its own bytes.
//
// The stored serial is read as the smallest whole number not below the
// stored value, so that comparing today's (whole) serial with it gives the
// same answer as comparing with the stored value itself.
DateSerial lastDateSerial(const SetupRecord& record);
void setLastDateSerial(SetupRecord& record, DateSerial serial);
char statusLetter(const SetupRecord& record);
void setStatusLetter(SetupRecord& record, char letter);
void setStatusDigit(SetupRecord& record, char digit);
char schemeDigit(const SetupRecord& record);
char dateFormatLetter(const SetupRecord& record);

// The full test of the read before the transfer: the magic and a status
// letter from "@" to "Z". Only the first `count` bytes are present; a byte
// the test needs that is not there fails it.
bool passesFullTest(const unsigned char* bytes, std::size_t count);
bool passesFullTest(const SetupRecord& record);

// The stamp before the transfer: the date serial, status letter "I" and status digit "0".
void stampSetupRecord(SetupRecord& record, DateSerial serial);
// Puts the stamp's three fields of `stamped` into `record`; nothing else changes.
void copyStamp(const SetupRecord& stamped, SetupRecord& record);

} // namespace qx
