// Reads today's local date from the system clock, and sets the clock to a
// typed date where the system lets the program do so.
#include "platform/posix/system_clock.h"

#include <cerrno>
#include <ctime>
#include <time.h>

namespace qx {

CalendarDate SystemClock::today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (now == static_cast<std::time_t>(-1) || !localtime_r(&now, &local))
        return CalendarDate{}; // an unreadable clock gives an implausible date
    return CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

namespace {

// A date of the calendar, checked before mktime, which would quietly turn
// 30 February into 2 March. Whether the system clock can hold it is for the
// system to say.
bool isCalendarDate(const CalendarDate& date) {
    static constexpr int DaysPerMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (date.year < 1000 || date.year > 9999 || date.month < 1 || date.month > 12)
        return false;
    bool leap = (date.year % 4 == 0 && date.year % 100 != 0) || date.year % 400 == 0;
    int days = DaysPerMonth[date.month - 1] + (date.month == 2 && leap ? 1 : 0);
    return date.day >= 1 && date.day <= days;
}

// The system does not take the date: no right to change the clock (EPERM,
// EACCES), or a date that it cannot hold (EINVAL before 1970, EOVERFLOW). The
// date then lives on in the program alone, as the typed date of the day.
bool cannotTake(int error) {
    return error == EPERM || error == EACCES || error == EINVAL || error == EOVERFLOW;
}

} // namespace

void SystemClock::setDate(const CalendarDate& date, ErrorLocation where) {
    if (!isCalendarDate(date))
        throw Failure{ErrorCode::IllegalFunctionCall, where};
    std::timespec now{};
    std::tm local{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0 || !localtime_r(&now.tv_sec, &local))
        throw Failure{ErrorCode::IllegalFunctionCall, where};
    // The same local time of day on the new date; mktime finds its offset.
    local.tm_year = date.year - 1900;
    local.tm_mon = date.month - 1;
    local.tm_mday = date.day;
    local.tm_isdst = -1;
    errno = 0;
    std::time_t moved = std::mktime(&local);
    // -1 is also the last second before 1970; errno tells the two apart.
    if (moved != static_cast<std::time_t>(-1) || errno == 0) {
        std::timespec target{};
        target.tv_sec = moved;
        target.tv_nsec = now.tv_nsec;
        if (clock_settime(CLOCK_REALTIME, &target) == 0)
            return;
    }
    if (cannotTake(errno))
        return;
    throw Failure{ErrorCode::IllegalFunctionCall, where};
}

} // namespace qx
