/*
 * Checks the screen shown when a failure ends the program: its text, its cursor, its beep and the
 * one key that leaves it. Because the report gives way to a blank screen on Esc, its rows are
 * examined from the keyboard's beforeWait hook, while the program is waiting. reportRunTimeError
 * is called directly or reached through a failing read at start-up; the last test makes the report
 * itself fail.
 */
#include "console/console.h"
#include "fake_platform.h"
#include "frame/frame.h"
#include "screen_assertions.h"

#include <gtest/gtest.h>

namespace qx::testing {
namespace {

// Exactly 80 characters with the two blanks at the end. The text itself stops at column 78, and
// the report leaves its cursor right behind it at column 79.
constexpr std::string_view Row22 =
    "IF YOU HAVE A PRINTER, TAKE A SCREEN DUMP BY PRESSING THE SHIFT AND PRTSC KEYS  ";
constexpr std::string_view Row23 =
    "SIMULTANEOUSLY.  THEN PRESS THE ESC KEY TO GO BACK TO DOS.  NOTIFY THE AUTHOR.  ";

void fillScreen(TextScreen& screen) {
    // Gives every row but the last a recognisable text, so that a row the report keeps can be told
    // from one it blanks.
    for (int row = 1; row <= ScreenRows - 1; ++row) {
        screen.moveCursor(row, 1);
        screen.write("row " + std::to_string(row) + " before the failure");
    }
}

TEST(ErrorReport, ShowsCodeAndLocationInTheTemplate) {
    struct Case {
        ErrorCode code;
        ErrorLocation location;
        std::string_view row20;
    };
    // Code and location are right-aligned in fixed fields, which keeps row 20 at 80 characters: 7
    // takes six places as five blanks and the digit, and 999999 fills the field and touches LINE.
    const Case cases[] = {
        {ErrorCode::DiskNotReady, 120,
         "PROGRAM QX3.00 HAS ENDED ABNORMALLY DUE TO A RUN TIME ERROR  71  AT LINE   120. "},
        {ErrorCode::IllegalFunctionCall, 7,
         "PROGRAM QX3.00 HAS ENDED ABNORMALLY DUE TO A RUN TIME ERROR   5  AT LINE     7. "},
        {ErrorCode::DeviceIoError, 999999,
         "PROGRAM QX3.00 HAS ENDED ABNORMALLY DUE TO A RUN TIME ERROR  57  AT LINE999999. "},
    };
    for (const Case& c : cases) {
        ProgramHarness h;
        TextScreen& screen = h.fake.screen;
        fillScreen(screen);
        h.fake.keyboard.beforeWait = [&] {
            for (int row = 1; row <= 18; ++row)
                EXPECT_TRUE(rowIs(screen, row, "row " + std::to_string(row) + " before the failure"));
            EXPECT_TRUE(rowsBlank(screen, 19, 19));
            EXPECT_TRUE(rowIs(screen, 20, c.row20));
            // Row 21 is skipped by the line break after the full row 20.
            EXPECT_TRUE(rowIs(screen, 21, "row 21 before the failure"));
            EXPECT_TRUE(rowIs(screen, 22, Row22));
            EXPECT_TRUE(rowIs(screen, 23, Row23));
            EXPECT_TRUE(rowsBlank(screen, 24, 25));
            EXPECT_TRUE(cursorAt(screen, 22, 79, true));
        };
        h.fake.keyboard.pressEsc();
        EXPECT_EQ(h.run([&] { reportRunTimeError(h.app, Failure{c.code, c.location}); }),
                  RunEnd::ExitToDos);
        EXPECT_EQ(h.fake.speaker.beeps, 1);
    }
}

TEST(ErrorReport, OnlyEscEndsItAndKeysTypedBeforeAreIgnored) {
    ProgramHarness h;
    TextScreen& screen = h.fake.screen;
    int wait = 0;
    h.fake.keyboard.beforeWait = [&] {
        if (++wait == 2) {
            EXPECT_TRUE(rowIs(screen, 25, "Wrong key pressed, try again."));
            EXPECT_TRUE(rowIs(screen, 20, "PROGRAM QX3.00 HAS ENDED ABNORMALLY DUE TO A RUN TIME "
                                          "ERROR  57  AT LINE 10101. "));
            EXPECT_TRUE(cursorAt(screen, 22, 79, true));
        }
    };
    // The early Esc must be thrown away; taken as an answer, it would end the report before the
    // wrong key is tried. One beep is the report's own, the second the alert's.
    h.fake.keyboard.typeAhead(plainKey(keys::Esc)).press("a").pressEsc();
    EXPECT_EQ(h.run([&] { reportRunTimeError(h.app, Failure{ErrorCode::DeviceIoError, 10101}); }),
              RunEnd::ExitToDos);
    EXPECT_EQ(wait, 2);
    EXPECT_EQ(h.fake.speaker.beeps, 2);
    EXPECT_TRUE(rowsBlank(screen, 1, 25));
}

TEST(ErrorReport, IsReachedByAFailureNoActivityHandles) {
    ProgramHarness h;
    h.fake.files.writeFile("QXSETUP3.CTL", makeSetupRecord('2'));
    h.fake.files.failNext(FileOperation::Read, ErrorCode::DiskNotReady);
    TextScreen& screen = h.fake.screen;
    h.fake.keyboard.beforeWait = [&] {
        EXPECT_TRUE(rowIs(screen, 20, "PROGRAM QX3.00 HAS ENDED ABNORMALLY DUE TO A RUN TIME "
                                      "ERROR  71  AT LINE 30105. "));
    };
    h.fake.keyboard.pressEsc();
    EXPECT_EQ(h.runProgram(), RunEnd::ExitToDos);
    EXPECT_EQ(h.fake.keyboard.waits(), 1);
}

TEST(ErrorReport, AFailureDuringTheReportIsNotTrapped) {
    ProgramHarness h;
    // The report's own beep throws, and nothing may catch that and start a second report. The
    // platform is built here to swap in this speaker; the other devices stay the harness's fakes.
    struct FailingSpeaker : Speaker {
        void beep() override { throw Failure{ErrorCode::DeviceIoError, 1}; }
    } speaker;
    Platform platform{h.fake.screen, h.fake.keyboard, speaker, h.fake.files,
                      h.fake.printer, h.fake.clock,    h.fake.programs, h.fake.endNotes};
    AppContext app(platform);
    EXPECT_THROW(reportRunTimeError(app, Failure{ErrorCode::DiskFull, 2}), Failure);
}

} // namespace
} // namespace qx::testing
