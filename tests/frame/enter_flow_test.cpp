/*
 * Runs the whole program from the start screen through Enter to the Master Menu and checks what
 * becomes of the setup file. A test puts a record, a program file and a clock date into the fakes,
 * scripts the keys, and compares the file afterwards byte for byte. Together the tests fix the
 * order of the steps: test the program file, read the record, ask for a date if the stored serial
 * is later than today's, write the stamp, start the program. Leaving with Esc or failing before
 * the stamp must keep the file as it was.
 */
#include "fake_platform.h"
#include "screen_assertions.h"

#include "state/setup_record.h"

#include <gtest/gtest.h>

namespace qx::testing {
namespace {

constexpr std::string_view SetupName = "QXSETUP3.CTL";
constexpr std::string_view Program = "QXMMENU3.EXE";
// Text behind the record; the stamp touches only bytes of the record, so this must come through
// unchanged.
const std::string Tail = "kept for the other programs";

// A valid record with the given stored serial, its other bytes all different.
std::string recordWithSerial(DateSerial stored, char letter = 'M') {
    std::string bytes(SetupRecordLength, ' ');
    // The values wrap at 256 (i = 23 gives 258, stored as 2), and as 11 is odd none repeats within
    // 256 bytes. A byte moved by mistake therefore shows up in the comparison. The known fields
    // are put on top afterwards.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 11 + 5);
    bytes.replace(0, 4, "QXS3");
    bytes[setup_field::StatusLetter] = 'C';
    bytes[setup_field::SchemeDigit] = '0';
    bytes[setup_field::DateFormatLetter] = letter;
    MbfSingle serial = encodeMbfSingle(static_cast<float>(stored));
    for (std::size_t i = 0; i < 4; ++i)
        bytes[setup_field::LastDateSerial + i] = static_cast<char>(serial[i]);
    return bytes;
}

// What the stamp must leave: the serial, "I" and "0", every other byte as before.
std::string stamped(std::string bytes, DateSerial serial) {
    MbfSingle encoded = encodeMbfSingle(static_cast<float>(serial));
    for (std::size_t i = 0; i < 4; ++i)
        bytes[setup_field::LastDateSerial + i] = static_cast<char>(encoded[i]);
    bytes[setup_field::StatusLetter] = 'I';
    bytes[setup_field::StatusDigit] = '0';
    return bytes;
}

// Fills the fakes before the run: the clock, the setup file when one is given, and the program
// file unless program is false. Nothing runs until a test calls runProgram, so a test can still
// script keys and failures.
struct Suite {
    ProgramHarness h;
    Suite(CalendarDate today, std::optional<std::string> setupFile, bool program = true) {
        h.fake.clock.date = today;
        if (setupFile)
            h.fake.files.writeFile(SetupName, *setupFile);
        if (program)
            h.fake.files.writeFile(Program, "MZ stand-in");
    }
    // Row 21 is blank on the start screen, so its text tells the two screens apart.
    bool onDateScreen() const {
        return rowOf(h.fake.screen, 21) ==
               "Either you didn't type in the current date when you started your";
    }
};

// The serial is no running count of days. It equals (year - 1920) * 1000 plus the day of the year:
// 22 December 2026 is 106 * 1000 + 356. Later dates still give larger serials, which is what the
// comparison with the stored one relies on.
constexpr CalendarDate Today{2026, 12, 22}; // serial 106356

TEST(EnterFlow, WithoutTheProgramTheSetupFileIsNeitherReadNorWritten) {
    const std::string file = recordWithSerial(100000) + Tail;
    Suite s(Today, file, false);
    s.h.fake.keyboard.beforeWait = [&] {
        // waits() already counts the wait this hook runs in: 1 is the start screen, 2 the diskette
        // prompt after the first Enter.
        if (s.h.fake.keyboard.waits() != 2)
            return;
        EXPECT_TRUE(rowIs(s.h.fake.screen, 25, "Cannot find the Master Menu program ..."));
        EXPECT_TRUE(rowIs(s.h.fake.screen, 23, "Insert PROGRAM diskette and close the door or latch."));
        EXPECT_TRUE(rowsBlank(s.h.fake.screen, 21, 22)); // the instructions went, the notices stay
        EXPECT_TRUE(rowIs(s.h.fake.screen, 1, s.h.app.noticeLines[1]));
    };
    s.h.fake.keyboard.pressEnter().pressEnter().pressEsc();
    EXPECT_EQ(s.h.runProgram(), RunEnd::ExitToDos);
    EXPECT_EQ(s.h.fake.files.opens(Program), 2); // Enter at the prompt tested again
    EXPECT_EQ(s.h.fake.files.opens(SetupName), 1); // the scheme digit at start-up only
    EXPECT_EQ(s.h.fake.files.readFile(SetupName), file);
    EXPECT_TRUE(s.h.fake.programs.started.empty());
}

TEST(EnterFlow, APlausibleDateIsStampedAndTheMasterMenuStarted) {
    struct Case {
        const char* name;
        DateSerial stored;
    };
    // An equal serial still counts as plausible, so a second start on the same day asks nothing.
    const Case cases[] = {
        {"stored earlier", 100000},
        {"stored equal", 106356},
        {"stored zero", 0},
    };
    for (const Case& c : cases) {
        const std::string record = recordWithSerial(c.stored);
        Suite s(Today, record + Tail);
        s.h.fake.keyboard.pressEnter();
        EXPECT_EQ(s.h.runProgram(), RunEnd::MasterMenuStarted) << c.name;
        EXPECT_EQ(s.h.fake.keyboard.waits(), 1) << c.name; // no date screen
        EXPECT_EQ(s.h.fake.files.readFile(SetupName), stamped(record, 106356) + Tail) << c.name;
        EXPECT_EQ(s.h.fake.programs.started, std::vector<std::string>{"QXMMENU3.EXE"}) << c.name;
        EXPECT_TRUE(rowIs(s.h.fake.screen, 22, "One moment please, loading program ...")) << c.name;
        EXPECT_TRUE(rowsBlank(s.h.fake.screen, 23, 24)) << c.name;
        EXPECT_TRUE(s.h.fake.clock.datesSet.empty()) << c.name;
    }
}

TEST(EnterFlow, AStoredSerialOneLargerBringsTheDateScreen) {
    const std::string record = recordWithSerial(106357);
    Suite s(Today, record);
    bool shown = false;
    // The hook runs at every wait and the date screen is gone by the end, so the result is
    // collected with |=.
    s.h.fake.keyboard.beforeWait = [&] { shown |= s.onDateScreen(); };
    s.h.fake.keyboard.pressEnter().press("122326").pressEnter();
    EXPECT_EQ(s.h.runProgram(), RunEnd::MasterMenuStarted);
    EXPECT_TRUE(shown);
    // The typed date, not the clock's, is stamped; the clock was set to it.
    EXPECT_EQ(s.h.fake.files.readFile(SetupName), stamped(record, 106357));
    EXPECT_EQ(s.h.fake.clock.datesSet, (std::vector<CalendarDate>{{2026, 12, 23}}));
    EXPECT_TRUE(rowsBlank(s.h.fake.screen, 1, 21));
    EXPECT_TRUE(rowIs(s.h.fake.screen, 22, "One moment please, loading program ..."));
}

TEST(EnterFlow, AnImplausibleClockGetsTheTypedDateStampedInTheRecordsOrder) {
    const std::string record = recordWithSerial(70000, 'D');
    Suite s({1979, 6, 1}, record);
    // The clock's 1 June 1979 is serial 59152, below the stored 70000. With letter D the typed
    // 220793 is read day first as 22 July 1993, day 203 of the year: 73 * 1000 + 203 = 73203.
    s.h.fake.keyboard.pressEnter().press("220793").pressEnter();
    EXPECT_EQ(s.h.runProgram(), RunEnd::MasterMenuStarted);
    EXPECT_EQ(s.h.fake.files.readFile(SetupName), stamped(record, 73203));
    EXPECT_EQ(s.h.app.currentSerial, 73203);
}

TEST(EnterFlow, A1960sDateTheClockCannotHoldIsStampedAndTheMasterMenuStarted) {
    // The system clock holds no date before 1970: the typed 15 March 1965
    // lives on in the program, is stamped, written, and the menu starts.
    const std::string record = recordWithSerial(106357);
    Suite s(Today, record + Tail);
    // The fake notes the date it was asked to set but goes on giving Today, so the stamp 45074 (45
    // * 1000 + 74) can come only from the typed date.
    s.h.fake.clock.keepsItsDate = true;
    s.h.fake.keyboard.pressEnter().press("031565").pressEnter().pressEnter();
    EXPECT_EQ(s.h.runProgram(), RunEnd::MasterMenuStarted);
    EXPECT_EQ(s.h.fake.clock.datesSet, (std::vector<CalendarDate>{{1965, 3, 15}}));
    EXPECT_EQ(s.h.fake.clock.date, Today);
    EXPECT_EQ(s.h.app.currentSerial, 45074);
    EXPECT_EQ(s.h.fake.files.readFile(SetupName), stamped(record, 45074) + Tail);
    EXPECT_EQ(s.h.fake.programs.started, std::vector<std::string>{"QXMMENU3.EXE"});
    EXPECT_TRUE(rowIs(s.h.fake.screen, 22, "One moment please, loading program ..."));
}

TEST(EnterFlow, EscOnTheDateScreenLeavesTheFileUnchangedByteForByte) {
    const std::string file = recordWithSerial(120000) + Tail;
    Suite s(Today, file);
    s.h.fake.keyboard.pressEnter().press("12").pressEsc();
    EXPECT_EQ(s.h.runProgram(), RunEnd::ExitToDos);
    EXPECT_EQ(s.h.fake.files.readFile(SetupName), file);
    EXPECT_TRUE(s.h.fake.programs.started.empty());
    EXPECT_TRUE(s.h.fake.clock.datesSet.empty());
    EXPECT_EQ(s.h.fake.files.opens(SetupName), 2); // start-up and the strict read; no write
}

TEST(EnterFlow, TheSerialOfStartUpIsStampedEvenAfterMidnight) {
    const std::string record = recordWithSerial(100000);
    Suite s({2026, 12, 31}, record);
    // The clock passes midnight while the start screen waits. 1 January 2027 would be 107001; the
    // expected 106365 is still 31 December.
    s.h.fake.keyboard.beforeWait = [&] { s.h.fake.clock.date = {2027, 1, 1}; };
    s.h.fake.keyboard.pressEnter();
    EXPECT_EQ(s.h.runProgram(), RunEnd::MasterMenuStarted);
    EXPECT_EQ(s.h.fake.files.readFile(SetupName), stamped(record, 106365));
}

TEST(EnterFlow, ADefectiveRecordIsReportedOnEnterAndRetriedUntilMended) {
    std::string record = recordWithSerial(100000);
    record[setup_field::StatusLetter] = 'a';
    Suite s(Today, record);
    s.h.fake.keyboard.beforeWait = [&] {
        if (s.h.fake.keyboard.waits() == 2) {
            EXPECT_TRUE(rowIs(s.h.fake.screen, 25, "File QXSETUP3.CTL missing or defective."));
            // The file is mended while the prompt waits, so the second Enter must read it afresh
            // to get on.
            s.h.fake.files.writeFile(SetupName, recordWithSerial(100000));
        }
    };
    s.h.fake.keyboard.pressEnter().pressEnter();
    EXPECT_EQ(s.h.runProgram(), RunEnd::MasterMenuStarted);
    EXPECT_EQ(s.h.fake.files.readFile(SetupName), stamped(recordWithSerial(100000), 106356));
}

TEST(EnterFlow, AProgramThatCannotBeStartedIsReportedBeforeAnythingIsStamped) {
    const std::string file = recordWithSerial(100000) + Tail;
    Suite s(Today, file);
    s.h.fake.programs.notStartable = ErrorCode::PathFileAccessError;
    std::string reportRow;
    s.h.fake.keyboard.beforeWait = [&] { reportRow = rowOf(s.h.fake.screen, 20); };
    s.h.fake.keyboard.pressEnter().pressEsc();
    EXPECT_EQ(s.h.runProgram(), RunEnd::ExitToDos);
    EXPECT_NE(reportRow.find("  75  AT LINE 10507."), std::string::npos) << reportRow;
    EXPECT_TRUE(s.h.fake.programs.started.empty());
    // The setup file was neither read for the flow nor written.
    EXPECT_EQ(s.h.fake.files.readFile(SetupName), file);
    EXPECT_EQ(s.h.fake.files.opens(SetupName), 1);
}

TEST(EnterFlow, AFailedStartOfTheProgramEndsInTheRunTimeErrorReport) {
    Suite s(Today, recordWithSerial(100000));
    // One start fails. Location 10505 belongs to the start itself, while 10507 in the test above
    // comes from the check made before the stamp; the two tell which step failed.
    s.h.fake.programs.failures = 1;
    s.h.fake.programs.failCode = ErrorCode::PathFileAccessError;
    std::string reportRow;
    s.h.fake.keyboard.beforeWait = [&] { reportRow = rowOf(s.h.fake.screen, 20); };
    s.h.fake.keyboard.pressEnter().pressEsc();
    EXPECT_EQ(s.h.runProgram(), RunEnd::ExitToDos);
    EXPECT_TRUE(s.h.fake.programs.started.empty());
    EXPECT_NE(reportRow.find("  75  AT LINE 10505."), std::string::npos) << reportRow;
    // The record was written before the start was tried.
    EXPECT_EQ(s.h.fake.files.readFile(SetupName), stamped(recordWithSerial(100000), 106356));
}

} // namespace
} // namespace qx::testing
