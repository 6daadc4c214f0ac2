/*
 * Plays the date screen through with scripted keys and checks the date it puts into the program
 * state and into the fake clock. Each test builds a DateScreen with a date order letter, chains
 * the keys and calls show(), which runs the screen and demands that every key was used. An entry
 * passes through up to three stages: six digits, a real date, and a question if the date lies
 * before the release. The clock and currentSerial may change only once the date has passed them
 * all.
 */
#include "date/date_screen.h"
#include "fake_platform.h"
#include "screen_assertions.h"

#include "state/date_serial.h"

#include <gtest/gtest.h>

#include <vector>

namespace qx::testing {
namespace {

constexpr std::string_view Line21 = "Either you didn't type in the current date when you started your";
constexpr std::string_view Line22 = "computer, or your computer's clock battery is weak or defective.";
constexpr std::string_view Line23 = "The current date is needed, for performing certain calculations.";
constexpr std::string_view EntryPrompt = "Enter the date here, as six consecutive digits in ";
constexpr std::string_view AcceptQuestion = "Press Enter to accept this date, or Esc to re-try:";
constexpr std::string_view SixDigits = "6 digits only, in proper format";
constexpr std::string_view Improper = "Improper month, day or year";
constexpr std::string_view Unexpected = "Warning: Unexpected date value";

// The date screen over a record with the given date letter; today is implausible.
struct DateScreen {
    ProgramHarness h;
    std::vector<std::string> alerts; // row 25 at each wait, when not blank
    std::vector<std::string> row24s; // row 24 at each wait

    // Sets the state the screen starts from: the date order letter in the setup record and a
    // serial that stands for an implausible date. A test that finds this serial afterwards knows
    // that no date was accepted.
    explicit DateScreen(char letter) {
        h.app.setupRecord.bytes[setup_field::DateFormatLetter] = static_cast<unsigned char>(letter);
        h.app.currentSerial = ImplausibleDateSerial;
        h.fake.keyboard.beforeWait = [this] {
            std::string row = rowOf(h.fake.screen, 25);
            if (!row.empty())
                alerts.push_back(row);
            // Recorded at every wait, even if row 25 is blank, so the index of an entry is the
            // number of the key awaited, counted from 0.
            row24s.push_back(h.fake.screen.rowText(24));
        };
    }
    // Keys are only queued here and nothing runs before show(), so all of them must be given
    // first.
    DateScreen& type(std::string_view keys) {
        h.fake.keyboard.press(keys);
        return *this;
    }
    DateScreen& enter() {
        h.fake.keyboard.pressEnter();
        return *this;
    }
    DateScreen& esc() {
        h.fake.keyboard.pressEsc();
        return *this;
    }
    void show() {
        h.run([this] { showDateWarning(h.app); });
        // Keys left over mean that the screen ended earlier than the test expects.
        EXPECT_TRUE(h.fake.keyboard.empty());
    }
};

TEST(DateScreen, LayoutPromptAndEntryField) {
    DateScreen s('M');
    // Replaces the recording hook, so alerts and row24s stay empty in this test.
    s.h.fake.keyboard.beforeWait = [&] {
        TextScreen& screen = s.h.fake.screen;
        EXPECT_TRUE(rowsBlank(screen, 1, 20));
        EXPECT_TRUE(rowIs(screen, 21, Line21));
        EXPECT_TRUE(rowIs(screen, 22, Line22));
        EXPECT_TRUE(rowIs(screen, 23, Line23));
        // The prompt has 50 characters and the format words 14, which fills columns 1 to 64 right
        // up to the block's left margin at 65.
        EXPECT_EQ(screen.rowText(24).substr(0, 64), std::string(EntryPrompt) + "mmddyy format.");
        EXPECT_TRUE(pieceIs(screen, 24, 65, "        ", 0, 7));
        EXPECT_TRUE(pieceIs(screen, 24, 1, EntryPrompt, 7, 0));
        EXPECT_TRUE(cursorAt(screen, 24, 66, true));
    };
    s.esc().show();
    EXPECT_TRUE(s.h.app.escPressed);
}

TEST(DateScreen, EveryDigitOrderGivesTheSameDate) {
    struct Case {
        char letter;
        std::string_view digits;
        std::string_view format;
    };
    const Case cases[] = {
        {'M', "072293", "mmddyy format."}, {'D', "220793", "ddmmyy format."},
        {'Y', "930722", "yymmdd format."}, {'B', "932207", "yyddmm format."},
        // Every other letter is "M".
        {' ', "072293", "mmddyy format."}, {'m', "072293", "mmddyy format."},
        {'d', "072293", "mmddyy format."}, {'X', "072293", "mmddyy format."},
        {'\0', "072293", "mmddyy format."},
    };
    for (const Case& c : cases) {
        DateScreen s(c.letter);
        s.type(c.digits).enter().show();
        ASSERT_FALSE(s.row24s.empty());
        // Index 50 is where the prompt ends and the format words begin.
        EXPECT_EQ(s.row24s.front().substr(50, 14), c.format) << c.letter;
        EXPECT_FALSE(s.h.app.escPressed) << c.letter;
        // 22 July 1993 is day 203 of the year: (1993 - 1920) × 1000 + 203 = 73203.
        EXPECT_EQ(s.h.app.currentSerial, 73203) << c.letter; // the release day: no warning
        EXPECT_TRUE(s.alerts.empty()) << c.letter;
        EXPECT_EQ(s.h.fake.clock.datesSet, (std::vector<CalendarDate>{{1993, 7, 22}})) << c.letter;
    }
}

TEST(DateScreen, DatesNotBeforeTheReleaseAreAcceptedAtOnce) {
    struct Case {
        std::string_view digits;
        DateSerial serial;
        CalendarDate date;
    };
    // Year 00 is 2000, a leap year, so 29 February is day 60 and the serial 80 × 1000 + 60. Year
    // 59 is the last one taken as 20yy: 139 × 1000 + 365.
    const Case cases[] = {
        {"022900", 80060, {2000, 2, 29}},
        {"123159", 139365, {2059, 12, 31}},
        {"122226", 106356, {2026, 12, 22}},
    };
    for (const Case& c : cases) {
        DateScreen s('M');
        s.type(c.digits).enter().show();
        EXPECT_EQ(s.h.app.currentSerial, c.serial) << c.digits;
        EXPECT_EQ(s.h.fake.clock.datesSet, std::vector<CalendarDate>{c.date}) << c.digits;
        EXPECT_TRUE(s.alerts.empty()) << c.digits;
    }
}

TEST(DateScreen, BadEntriesGiveTheirAlertAndKeepTheField) {
    struct Case {
        std::string_view keys;
        std::string_view alert;
        std::string_view field;
    };
    // 2001 has no 29 February and April has no 31st; the others have month 13, month 0 or day 0.
    // "ab1234" and "07-293" fill all six positions but are not all digits, so they get the digits
    // alert and not the one for an improper date.
    const Case cases[] = {
        {"022901", Improper, "022901"}, {"130193", Improper, "130193"},
        {"003193", Improper, "003193"}, {"043193", Improper, "043193"},
        {"070093", Improper, "070093"}, {"07229", SixDigits, "07229 "},
        {"", SixDigits, "      "},      {"ab1234", SixDigits, "AB1234"},
        {"07-293", SixDigits, "07-293"},
    };
    for (const Case& c : cases) {
        DateScreen s('M');
        // Enter raises the alert, and the wait for Esc is the one at which it is recorded.
        s.type(c.keys).enter().esc().show();
        EXPECT_EQ(s.alerts, std::vector<std::string>{std::string(c.alert)}) << c.keys;
        // Esc in the field, after the alert, leaves with nothing changed.
        EXPECT_TRUE(s.h.app.escPressed) << c.keys;
        EXPECT_EQ(s.h.app.currentSerial, ImplausibleDateSerial) << c.keys;
        EXPECT_TRUE(s.h.fake.clock.datesSet.empty()) << c.keys;
        // The field kept the text: shown in the block, and editing went on behind it.
        std::string block = " ";
        block.append(c.field).append(" ");
        // The last wait is the one for Esc, after the alert.
        EXPECT_EQ(s.row24s.back().substr(64, 8), block) << c.keys;
    }
}

TEST(DateScreen, AFifthDigitCanBeFollowedByTheSixthAfterTheAlert) {
    DateScreen s('M');
    // The 3 is added behind the five digits kept in the field and completes 072293.
    s.type("07229").enter().type("3").enter().show();
    EXPECT_EQ(s.alerts, std::vector<std::string>{std::string(SixDigits)});
    EXPECT_EQ(s.h.app.currentSerial, 73203);
}

TEST(DateScreen, BackspaceMendsAnImproperDate) {
    DateScreen s('M');
    // 31 April 2000. Four Backspaces leave "04", and "3000" then makes it 30 April.
    s.type("043100").enter();
    for (int i = 0; i < 4; ++i)
        s.h.fake.keyboard.press(plainKey(keys::Backspace));
    s.type("3000").enter().show();
    EXPECT_EQ(s.alerts, std::vector<std::string>{std::string(Improper)});
    EXPECT_FALSE(s.h.app.escPressed);
    // In the leap year 2000 this is day 31 + 29 + 31 + 30 = 121.
    EXPECT_EQ(s.h.app.currentSerial, 80121); // 30 April 2000
}

TEST(DateScreen, ADateBeforeTheReleaseAsksFirstAndEnterAcceptsIt) {
    DateScreen s('M');
    // Shows that the question did appear; without it the checks in the hook could be skipped
    // unnoticed.
    bool asked = false;
    s.h.fake.keyboard.beforeWait = [&] {
        TextScreen& screen = s.h.fake.screen;
        if (rowOf(screen, 25) != Unexpected)
            return;
        asked = true;
        EXPECT_TRUE(pieceIs(screen, 25, 1, Unexpected, 31, 0));
        // The question is 50 characters long, 14 fewer than the prompt with its format words, so
        // 14 blanks must wipe out the rest.
        EXPECT_EQ(screen.rowText(24).substr(0, 64), std::string(AcceptQuestion) + std::string(14, ' '));
        EXPECT_TRUE(pieceIs(screen, 24, 7, "Enter", 15, 0));
        EXPECT_TRUE(pieceIs(screen, 24, 37, "Esc", 15, 0));
        EXPECT_TRUE(pieceIs(screen, 24, 40, " to re-try:", 7, 0));
        // The typed digits stay visible beside the question.
        EXPECT_TRUE(pieceIs(screen, 24, 65, " 072193 ", 0, 7));
        EXPECT_TRUE(cursorAt(screen, 24, 51, true));
    };
    // The first Enter ends the entry and the second accepts the date. 21 July 1993 is 73202, one
    // below the release serial, so it is the latest date that brings up the question.
    s.type("072193").enter().enter().show();
    EXPECT_TRUE(asked);
    EXPECT_FALSE(s.h.app.escPressed);
    EXPECT_EQ(s.h.app.currentSerial, 73202);
    EXPECT_EQ(s.h.fake.clock.datesSet, (std::vector<CalendarDate>{{1993, 7, 21}}));
}

TEST(DateScreen, EscAtTheQuestionGivesAFreshEmptyField) {
    DateScreen s('M');
    // The first Esc answers the question and only goes back to the field; the second one, in the
    // field, leaves the screen.
    s.type("072193").enter().esc().type("x").esc().show();
    // Waits: six digits, Enter, the question, then the fresh field.
    ASSERT_EQ(s.row24s.size(), 10u);
    // Index 8 is the wait for the "x": 0 to 5 are the digits, 6 is Enter and 7 the question. The
    // field is blank again and the entry prompt is back.
    EXPECT_EQ(s.row24s[8].substr(0, 72), std::string(EntryPrompt) + "mmddyy format." + "        ");
    EXPECT_TRUE(s.h.app.escPressed);
    EXPECT_EQ(s.h.app.currentSerial, ImplausibleDateSerial);
    EXPECT_TRUE(s.h.fake.clock.datesSet.empty());
}

TEST(DateScreen, OtherKeysAtTheQuestionAreWrong) {
    DateScreen s('M');
    s.type("072193").enter().type("y").type(" ").enter().show();
    // The warning is one character longer than the wrong key alert, so its last letter would
    // remain if the row were not blanked between the two.
    EXPECT_EQ(s.alerts, (std::vector<std::string>{std::string(Unexpected), "Wrong key pressed, try again.",
                                                  "Wrong key pressed, try again."}));
    EXPECT_EQ(s.h.app.currentSerial, 73202);
}

// 60 is the first two-digit year taken as 19yy: offset 40, day 1, serial 40001. That is before the
// release, so the question comes first.
TEST(DateScreen, Year60Is1960AndGoesToTheClockOnceAccepted) {
    DateScreen s('M');
    s.type("010160").enter().enter().show();
    EXPECT_EQ(s.alerts, std::vector<std::string>{std::string(Unexpected)});
    EXPECT_EQ(s.h.app.currentSerial, 40001);
    EXPECT_EQ(s.h.fake.clock.datesSet, (std::vector<CalendarDate>{{1960, 1, 1}}));
}

TEST(DateScreen, A1960sDateThatTheClockCannotHoldLivesOnInTheProgram) {
    DateScreen s('M');
    // Makes the fake clock keep its own date when another is set; datesSet still records the
    // attempt.
    s.h.fake.clock.keepsItsDate = true;
    const CalendarDate clockDate = s.h.fake.clock.date;
    s.type("031565").enter().enter().show();
    EXPECT_EQ(s.alerts, std::vector<std::string>{std::string(Unexpected)});
    EXPECT_FALSE(s.h.app.escPressed);
    // 15 March 1965 is day 31 + 28 + 15 = 74, and the offset is 45. The program keeps this date
    // although the clock did not take it.
    EXPECT_EQ(s.h.app.currentSerial, 45074);
    EXPECT_EQ(s.h.fake.clock.datesSet, (std::vector<CalendarDate>{{1965, 3, 15}}));
    EXPECT_EQ(s.h.fake.clock.date, clockDate);
}

TEST(DateScreen, AClockThatFailsIsAFailureForTheReport) {
    DateScreen s('M');
    s.h.fake.clock.failSet = ErrorCode::IllegalFunctionCall;
    s.type("010160").enter().enter();
    bool failed = false;
    // Calls the screen directly instead of through show(), so that the Failure can be caught
    // inside the run and its code compared.
    s.h.run([&] {
        try {
            showDateWarning(s.h.app);
        } catch (const Failure& failure) {
            failed = failure.code == ErrorCode::IllegalFunctionCall;
        }
    });
    EXPECT_TRUE(failed);
}

} // namespace
} // namespace qx::testing
