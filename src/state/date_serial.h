// Date serials: (year - 1920) × 1000 + day of the year, and the rules that
// decide whether a date looks right. The program keeps every date it compares
// as a serial; the clock is read and set here in the same terms.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <optional>

namespace qx {

using DateSerial = std::int32_t;

// The century that a typed two-digit year names, 1960 to 2059, as year
// offsets; the system's date looks right in its last eighty years, from 1980.
inline constexpr int FirstTwoDigitYearOffset = 40;                        // 1960
inline constexpr int LastTwoDigitYearOffset = FirstTwoDigitYearOffset + 99; // 2059
inline constexpr int FirstPlausibleYearOffset = 60;                       // 1980
inline constexpr int LastPlausibleYearOffset = LastTwoDigitYearOffset;

inline constexpr DateSerial ReleaseDateSerial = 73203; // 22 July 1993
// What an implausible date counts as: the first plausible day, 1 January 1980.
inline constexpr DateSerial ImplausibleDateSerial = FirstPlausibleYearOffset * 1000 + 1;

// The serial of the system clock's local date, or ImplausibleDateSerial.
DateSerial systemDateSerial(Clock& clock);
// The serial of a date given as year offset (year - 1920), month and day, if it is a date.
std::optional<DateSerial> makeDateSerial(int yearOffset, int month, int day);
// The year offset of a typed two-digit year: its year in the century above.
int yearOffsetOfTwoDigitYear(int yy);
bool dateNeedsWarning(DateSerial current, DateSerial stored, DateSerial release);
// Sets the system clock to the date and keeps the time of day. A clock that
// does not take the date (no right to change it, or a date it cannot hold)
// leaves the date to the program alone; a clock that fails otherwise is a
// Failure.
void setSystemDate(Clock& clock, int yearOffset, int month, int day);

} // namespace qx
