// Date serials: how a calendar date becomes one, and whether a date looks
// right. date_serial.h describes the serial and each rule.
#include "state/date_serial.h"

#include <array>

namespace qx {

namespace {

constexpr std::array<int, 12> DaysPerMonth = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The suite's leap rule: every year offset divisible by 4 (no year from 1920
// to LastTwoDigitYearOffset needs another).
int daysInMonth(int yearOffset, int month) {
    if (month == 2 && yearOffset % 4 == 0)
        return 29;
    return DaysPerMonth[static_cast<std::size_t>(month - 1)];
}

} // namespace

std::optional<DateSerial> makeDateSerial(int yearOffset, int month, int day) {
    if (month < 1 || month > 12)
        return std::nullopt;
    if (day < 1 || day > daysInMonth(yearOffset, month))
        return std::nullopt;
    int dayOfYear = day;
    for (int m = 1; m < month; ++m)
        dayOfYear += daysInMonth(yearOffset, m);
    return yearOffset * 1000 + dayOfYear;
}

DateSerial systemDateSerial(Clock& clock) {
    CalendarDate today = clock.today();
    int yearOffset = today.year - 1920;
    if (yearOffset < FirstPlausibleYearOffset || yearOffset > LastPlausibleYearOffset)
        return ImplausibleDateSerial;
    return makeDateSerial(yearOffset, today.month, today.day).value_or(ImplausibleDateSerial);
}

int yearOffsetOfTwoDigitYear(int yy) {
    // The two digits of the century's first year: from there on 19yy, below it 20yy.
    constexpr int Pivot = (1920 + FirstTwoDigitYearOffset) % 100;
    return FirstTwoDigitYearOffset + (yy >= Pivot ? yy - Pivot : yy + 100 - Pivot);
}

bool dateNeedsWarning(DateSerial current, DateSerial stored, DateSerial release) {
    return current < stored || current < release;
}

void setSystemDate(Clock& clock, int yearOffset, int month, int day) {
    constexpr ErrorLocation SetClock = 40101;
    clock.setDate(CalendarDate{yearOffset + 1920, month, day}, SetClock);
}

} // namespace qx
