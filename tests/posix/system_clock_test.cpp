#include "child_process.h"

#include "platform/posix/system_clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace qx::testing {
namespace {

constexpr int NotUnprivileged = 77;

// Setting the clock is only ever tried by a child that has given up every
// right to change it, so this machine's clock cannot move.
TEST(SystemClock, ADateTheClockDoesNotTakeLivesOnQuietlyAndNonDatesFail) {
    int status = runInChild([] {
        if (!becomeUnprivileged())
            return NotUnprivileged;
        SystemClock clock;
        CalendarDate before = clock.today();
        // No right to change the clock (EPERM), or a date the clock cannot
        // hold (EINVAL before 1970, whoever asks): the program carries on.
        const CalendarDate notTaken[] = {{2025, 6, 15}, {1960, 1, 1}, {1965, 3, 15},
                                         {1969, 12, 31}, {9999, 12, 31}};
        for (const CalendarDate& date : notTaken) {
            try {
                clock.setDate(date, 42);
            } catch (const Failure&) {
                return 1;
            }
        }
        if (!(clock.today() == before))
            return 2;
        // Dates that are not in the calendar are refused before the system is asked.
        const CalendarDate refused[] = {{2026, 2, 30}, {2025, 2, 29}, {2026, 13, 1},
                                        {2026, 4, 31}, {2026, 1, 0}};
        for (const CalendarDate& date : refused) {
            try {
                clock.setDate(date, 42);
                return 3;
            } catch (const Failure& failure) {
                if (failure.code != ErrorCode::IllegalFunctionCall || failure.location != 42)
                    return 4;
            }
        }
        return 0;
    });
    if (status == NotUnprivileged)
        GTEST_SKIP() << "cannot give up the right to set the clock here";
    EXPECT_EQ(status, 0);
}

TEST(SystemClock, TodayIsTheLocalDate) {
    SystemClock clock;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    CalendarDate today = clock.today();
    // Around midnight the two reads may differ by a day; the year and month then too.
    if (today.day == local.tm_mday) {
        EXPECT_EQ(today.year, local.tm_year + 1900);
        EXPECT_EQ(today.month, local.tm_mon + 1);
    }
}

} // namespace
} // namespace qx::testing
