#include "platform/posix/system_clock.h"

#include <ctime>

namespace qx {

CalendarDate SystemClock::today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (now == static_cast<std::time_t>(-1) || !localtime_r(&now, &local))
        return CalendarDate{}; // an unreadable clock gives an implausible date
    return CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

void SystemClock::setDate(const CalendarDate&, ErrorLocation where) {
    throw Failure{ErrorCode::IllegalFunctionCall, where};
}

} // namespace qx
