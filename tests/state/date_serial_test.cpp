/*
 * Checks how calendar dates become serial numbers, how the clock's date is judged, and how a date
 * is set. A serial is the year's offset from 1920 times 1000 plus the day of the year, so serials
 * compare in date order. Tests that need a clock build a fresh ProgramHarness and work through its
 * fake clock, which supplies the date and records the dates it is given.
 */
#include "fake_platform.h"

#include "state/date_serial.h"

#include <gtest/gtest.h>

namespace qx::testing {
namespace {

TEST(SystemDateSerial, PlausibleFrom1980To2059AndImplausibleOutside) {
    constexpr DateSerial Implausible = 60001; // what an implausible date counts as: 1 January 1980
    // 29 February 1996 is offset 76 and day 31 + 29 = 60, hence 76060. 1997 has no such day, so it
    // falls back to the implausible serial.
    struct Case {
        CalendarDate date;
        DateSerial serial;
    };
    const Case cases[] = {
        {{1993, 7, 22}, 73203},   {{1993, 7, 21}, 73202},
        {{2009, 8, 31}, 89243},   {{2009, 9, 1}, 89244},  // the old end of the range is gone
        {{1996, 2, 29}, 76060},   {{1997, 2, 29}, Implausible},
        {{1980, 1, 1}, 60001},    {{1979, 12, 31}, Implausible},
        {{1980, 12, 31}, 60366},  {{2026, 12, 22}, 106356},
        {{2059, 12, 31}, 139365}, {{2060, 1, 1}, Implausible},
        {{2000, 2, 29}, 80060},   {{1993, 13, 1}, Implausible},
        {{1993, 0, 1}, Implausible}, {{1993, 4, 31}, Implausible},
        {{1993, 1, 0}, Implausible}, {{0, 0, 0}, Implausible},
    };
    for (const Case& c : cases) {
        ProgramHarness h;
        h.fake.clock.date = c.date;
        EXPECT_EQ(systemDateSerial(h.app.platform.clock), c.serial)
            << c.date.year << "-" << c.date.month << "-" << c.date.day;
    }
}

// Offset 40 (1960) is accepted here although the clock test rejects years before 1980. A
// combination that is no date gives an empty optional, not a substitute serial.
TEST(MakeDateSerial, TypedDatesHaveNoYearRangeButMustBeDates) {
    struct Case {
        int yearOffset, month, day;
        std::optional<DateSerial> serial;
    };
    const Case cases[] = {
        {80, 2, 29, 80060},  {81, 2, 29, std::nullopt}, {73, 13, 1, std::nullopt},
        {73, 0, 31, std::nullopt}, {73, 1, 0, std::nullopt}, {73, 4, 31, std::nullopt},
        {73, 4, 30, 73120},  {79, 12, 31, 79365},       {80, 12, 31, 80366},
        {40, 1, 1, 40001},   {139, 12, 31, 139365},     {73, 7, 22, 73203},
    };
    for (const Case& c : cases)
        EXPECT_EQ(makeDateSerial(c.yearOffset, c.month, c.day), c.serial)
            << c.yearOffset << " " << c.month << " " << c.day;
}

// The window turns at 60: 60 means 1960, offset 40, while 59 means 2059, offset 139.
TEST(YearWindow, SixtyToNinetyNineAreNineteenHundredsTheRestTwoThousands) {
    const std::pair<int, int> cases[] = {{60, 40}, {99, 79}, {93, 73}, {0, 80},
                                         {1, 81},  {59, 139}};
    for (auto [yy, offset] : cases)
        EXPECT_EQ(yearOffsetOfTwoDigitYear(yy), offset) << yy;
}

TEST(DateNeedsWarning, WhenTodayIsBelowTheStoredOrTheReleaseSerial) {
    struct Case {
        DateSerial current, stored;
        bool warning;
    };
    // With 0 stored, only the release serial can trigger the warning. That is why 73202 and the
    // implausible serial warn in those rows, and equality with either limit does not.
    const Case cases[] = {
        {73203, 73203, false}, // the release day itself
        {73202, 0, true},
        {106356, 106356, false}, // stored equal
        {106356, 106357, true},  // stored one larger: the clock was set back
        {106356, 106355, false},
        {ImplausibleDateSerial, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dateNeedsWarning(c.current, c.stored, ReleaseDateSerial), c.warning)
            << c.current << " " << c.stored;
}

TEST(SetSystemDate, HandsTheCalendarDateToTheClock) {
    ProgramHarness h;
    setSystemDate(h.app.platform.clock, 73, 7, 2);
    setSystemDate(h.app.platform.clock, 139, 12, 31);
    // The offset is turned back into a full year before the clock sees it: 73 becomes 1993 and 139
    // becomes 2059.
    EXPECT_EQ(h.fake.clock.datesSet,
              (std::vector<CalendarDate>{{1993, 7, 2}, {2059, 12, 31}}));
}

TEST(SetSystemDate, ARefusalIsAFailureForTheReport) {
    ProgramHarness h;
    h.fake.clock.failSet = ErrorCode::IllegalFunctionCall;
    try {
        setSystemDate(h.app.platform.clock, 40, 1, 1);
        // Reached only if no exception came; without it a silently accepted date would pass the
        // test.
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.code, ErrorCode::IllegalFunctionCall);
        EXPECT_EQ(failure.location, 40101);
    }
}

} // namespace
} // namespace qx::testing
