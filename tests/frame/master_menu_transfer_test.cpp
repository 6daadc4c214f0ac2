/*
 * Tests the two steps between the start screen and the Master Menu on their own:
 * checkMasterMenuProgram, which makes sure the program file is there and can be started, and
 * transferToMasterMenu, which starts it. Failures fall into two groups. Some give an alert and a
 * prompt where Enter tries again and Esc ends the program; the others leave the function as a
 * Failure, with no key waited for. The fakes supply the faults, and the prompt rows are read at
 * the first wait, before the answer clears them.
 */
#include "fake_platform.h"
#include "frame/frame.h"
#include "screen_assertions.h"

#include "console/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace qx::testing {
namespace {

constexpr std::string_view Program = "QXMMENU3.EXE";
constexpr std::string_view NotFoundAlert = "Cannot find the Master Menu program ...";
constexpr std::string_view NotReadyAlert = "Disk drive not ready.";
constexpr std::string_view DisketteRow = "Insert PROGRAM diskette and close the door or latch.";
constexpr std::string_view ContinueRow = "Press Enter to continue, or Esc to return to DOS.";
constexpr std::string_view Loading = "One moment please, loading program ...";

struct Rows {
    std::string row22, row23, row24, row25;
};

// Sets the keyboard hook, so it must be called before the run. h and seen are held by reference
// and have to outlive the run, whereas atPrompt is copied because its default argument is gone
// once the call is over. The rows are stored before atPrompt runs, so whatever it changes does not
// reach them.
void watchFirstWait(ProgramHarness& h, Rows& seen, const std::function<void()>& atPrompt = {}) {
    h.fake.keyboard.beforeWait = [&h, &seen, atPrompt] {
        if (h.fake.keyboard.waits() != 1)
            return;
        TextScreen& s = h.fake.screen;
        seen = {rowOf(s, 22), rowOf(s, 23), rowOf(s, 24), rowOf(s, 25)};
        if (atPrompt)
            atPrompt();
    };
}

struct PresenceCase {
    const char* name;
    // No value means no such file; an empty string means a file of length zero. Both end in the
    // same alert.
    std::optional<std::string> file;
    // Fails the next open only, so a second try gets through.
    std::optional<ErrorCode> openFailure;
    std::string_view alert;
};

const PresenceCase PresenceCases[] = {
    {"missing", std::nullopt, std::nullopt, NotFoundAlert},
    {"empty", std::string(), std::nullopt, NotFoundAlert},
    {"disk full", "MZ", ErrorCode::DiskFull, NotFoundAlert},
    {"too many files", "MZ", ErrorCode::TooManyFiles, NotFoundAlert},
    {"permission denied", "MZ", ErrorCode::PermissionDenied, NotFoundAlert},
    {"not ready", "MZ", ErrorCode::DiskNotReady, NotReadyAlert},
};

TEST(CheckMasterMenuProgram, EachRefusalGivesItsAlertAndTheDiskettePromptEscEnds) {
    for (const PresenceCase& c : PresenceCases) {
        ProgramHarness h;
        if (c.file)
            h.fake.files.writeFile(Program, *c.file);
        if (c.openFailure)
            h.fake.files.failNext(FileOperation::Open, *c.openFailure);
        Rows seen;
        watchFirstWait(h, seen);
        h.fake.keyboard.pressEsc();
        EXPECT_EQ(h.run([&] { checkMasterMenuProgram(h.app); }), RunEnd::ExitToDos) << c.name;
        EXPECT_EQ(seen.row25, c.alert) << c.name;
        EXPECT_EQ(seen.row23, DisketteRow) << c.name;
        EXPECT_EQ(seen.row24, ContinueRow) << c.name;
        // An empty program file is deleted; nothing is ever made.
        EXPECT_EQ(h.fake.files.exists(Program), c.file && !c.file->empty()) << c.name;
    }
}

TEST(CheckMasterMenuProgram, EnterTestsAgainAndReturnsOnceTheProgramIsThere) {
    for (const PresenceCase& c : PresenceCases) {
        ProgramHarness h;
        if (c.file)
            h.fake.files.writeFile(Program, *c.file);
        if (c.openFailure)
            h.fake.files.failNext(FileOperation::Open, *c.openFailure);
        Rows seen;
        // The program appears while the prompt waits. Writing it serves the cases that lacked it;
        // for the others the injected failure is used up by then, and the second open succeeds.
        watchFirstWait(h, seen, [&] { h.fake.files.writeFile(Program, "MZ"); });
        h.fake.keyboard.pressEnter();
        h.run([&] { checkMasterMenuProgram(h.app); });
        EXPECT_TRUE(h.fake.keyboard.empty()) << c.name;
        EXPECT_EQ(h.fake.files.opens(Program), 2) << c.name;
        EXPECT_TRUE(rowsBlank(h.fake.screen, 23, 24)) << c.name;
    }
}

TEST(CheckMasterMenuProgram, APresentProgramPassesSilently) {
    ProgramHarness h;
    h.fake.files.writeFile(Program, "MZ");
    h.run([&] { checkMasterMenuProgram(h.app); });
    EXPECT_EQ(h.fake.keyboard.waits(), 0);
    EXPECT_EQ(h.fake.speaker.beeps, 0);
    EXPECT_EQ(h.fake.files.readFile(Program), "MZ");
    EXPECT_EQ(h.fake.programs.checked, std::vector<std::string>{std::string(Program)});
}

TEST(CheckMasterMenuProgram, AProgramThisUserCannotStartIsAFailureForTheReport) {
    ProgramHarness h;
    h.fake.files.writeFile(Program, "MZ");
    h.fake.programs.notStartable = ErrorCode::PathFileAccessError;
    // failureOf hands the Failure back instead of letting the report show it, so code and location
    // can be tested directly.
    std::optional<Failure> escaped = h.failureOf([&] { checkMasterMenuProgram(h.app); });
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->code, ErrorCode::PathFileAccessError);
    EXPECT_EQ(escaped->location, 10507);
    EXPECT_EQ(h.fake.keyboard.waits(), 0);
    EXPECT_EQ(h.fake.files.readFile(Program), "MZ");
}

TEST(CheckMasterMenuProgram, OtherFailuresReachTheRunTimeErrorReport) {
    // DiskNotReady gives the prompt when the open fails, but the same code from Size is not
    // handled there and escapes. What counts is the operation together with the code.
    const std::pair<FileOperation, ErrorCode> cases[] = {
        {FileOperation::Open, ErrorCode::DeviceIoError},
        {FileOperation::Open, ErrorCode::PathFileAccessError},
        {FileOperation::Size, ErrorCode::DiskNotReady},
        {FileOperation::Close, ErrorCode::DeviceIoError},
    };
    for (auto [operation, code] : cases) {
        ProgramHarness h;
        h.fake.files.writeFile(Program, "MZ");
        h.fake.files.failNext(operation, code);
        std::optional<Failure> escaped = h.failureOf([&] { checkMasterMenuProgram(h.app); });
        ASSERT_TRUE(escaped);
        EXPECT_EQ(escaped->code, code);
        EXPECT_EQ(h.fake.keyboard.waits(), 0);
    }
}

TEST(TransferToMasterMenu, ShowsTheLoadingLineAndStartsTheProgram) {
    ProgramHarness h;
    // Colours other than the usual 7 on 0 show that the line is written in the scheme in force.
    h.app.colours.normalForeground = 14;
    h.app.colours.normalBackground = 1;
    EXPECT_EQ(h.run([&] { transferToMasterMenu(h.app); }), RunEnd::MasterMenuStarted);
    EXPECT_EQ(h.fake.programs.started, std::vector<std::string>{"QXMMENU3.EXE"});
    EXPECT_TRUE(rowIs(h.fake.screen, 22, Loading));
    EXPECT_TRUE(pieceIs(h.fake.screen, 22, 1, Loading, 14, 1));
    EXPECT_EQ(h.fake.screen.cursorRow(), 22);
    // Loading has 38 characters, so the cursor rests at column 39.
    EXPECT_EQ(h.fake.screen.cursorColumn(), 1 + static_cast<int>(Loading.size()));
}

TEST(TransferToMasterMenu, DriveNotReadyClearsThePromptAreaAndOffersToContinue) {
    for (bool retry : {true, false}) {
        ProgramHarness h;
        h.fake.programs.failures = 1;
        h.fake.programs.failCode = ErrorCode::DiskNotReady;
        Rows seen;
        watchFirstWait(h, seen);
        if (retry)
            h.fake.keyboard.pressEnter();
        else
            h.fake.keyboard.pressEsc();
        RunEnd end = h.run([&] { transferToMasterMenu(h.app); });
        // Row 22 is where the loading line goes, and it has to be blank again by the time the
        // alert shows. Row 23 stays empty since this prompt asks for no diskette.
        EXPECT_EQ(seen.row22, "");
        EXPECT_EQ(seen.row23, "");
        EXPECT_EQ(seen.row24, ContinueRow);
        EXPECT_EQ(seen.row25, NotReadyAlert);
        EXPECT_EQ(end, retry ? RunEnd::MasterMenuStarted : RunEnd::ExitToDos);
        // Only starts that succeed are listed: with a retry, one failed and one worked, and the
        // size is 1.
        EXPECT_EQ(h.fake.programs.started.size(), retry ? 1u : 0u);
        if (retry) {
            EXPECT_TRUE(rowIs(h.fake.screen, 22, Loading));
        }
    }
}

TEST(TransferToMasterMenu, OtherStartFailuresReachTheRunTimeErrorReport) {
    // PermissionDenied on opening the file brings the diskette prompt in the check above, yet here
    // it escapes with the three others, because the start itself has failed.
    for (ErrorCode code : {ErrorCode::FileNotFound, ErrorCode::PathFileAccessError,
                           ErrorCode::PermissionDenied, ErrorCode::DiskFull}) {
        ProgramHarness h;
        h.fake.programs.failures = 1;
        h.fake.programs.failCode = code;
        std::optional<Failure> escaped = h.failureOf([&] { transferToMasterMenu(h.app); });
        ASSERT_TRUE(escaped);
        EXPECT_EQ(escaped->code, code);
        EXPECT_EQ(h.fake.keyboard.waits(), 0);
    }
}

} // namespace
} // namespace qx::testing
