/*
 * Checks the start screen as the user meets it: what it shows, where the cursor stands, and what
 * the keys do. The tests run the program on the fakes with a scripted keyboard, and a wait hook
 * looks at the screen while a key is awaited. Where a script stops without Esc, the run ends as
 * ScriptEnded and leaves the last screen standing to be examined. Esc instead ends with a blank
 * screen, so what is left then says nothing of the screen before.
 */
#include "fake_platform.h"
#include "frame/frame.h"
#include "screen_assertions.h"

#include <gtest/gtest.h>

namespace qx::testing {
namespace {

constexpr std::string_view Row22 =
    "Press Enter to proceed to the Master Menu (or Esc to cancel and return to DOS).";
constexpr std::string_view Row23 =
    "Press M to display the user MANUAL.  Then press V to VIEW the selected chapter.";
// 79 characters, so the cursor's place at row 24, column 80 is the cell right behind the text.
constexpr std::string_view Row24 =
    "Chapter 7 explains how to print the manual; Appendix C has product information.";

TEST(StartScreen, ShowsNoticesAndInstructionsWithCursorAtRow24Column80) {
    ProgramHarness h;
    TextScreen& screen = h.fake.screen;
    h.fake.keyboard.beforeWait = [&] {
        // Twenty notice lines on rows 1-20, an 80-character line followed directly by the next.
        for (int row = 1; row <= NoticeLineCount; ++row)
            EXPECT_TRUE(rowIs(screen, row, h.app.noticeLines[row])) << "notice line " << row;
        EXPECT_TRUE(rowsBlank(screen, 21, 21));
        EXPECT_TRUE(rowIs(screen, 22, Row22));
        EXPECT_TRUE(rowIs(screen, 23, Row23));
        EXPECT_TRUE(rowIs(screen, 24, Row24));
        EXPECT_TRUE(pieceIs(screen, 22, 7, "Enter", 15, 0));
        EXPECT_TRUE(pieceIs(screen, 22, 47, "Esc", 15, 0));
        // The highlight stops with the key name: Enter covers columns 7 to 11, and column 12 is
        // back to 7 on 0.
        EXPECT_TRUE(pieceIs(screen, 22, 12, " to proceed", 7, 0));
        EXPECT_TRUE(pieceIs(screen, 23, 7, "M", 15, 0));
        EXPECT_TRUE(pieceIs(screen, 23, 49, "V", 15, 0));
        EXPECT_TRUE(pieceIs(screen, 24, 1, Row24, 7, 0));
        EXPECT_TRUE(cursorAt(screen, 24, 80, true));
    };
    h.fake.keyboard.pressEsc();
    EXPECT_EQ(h.runProgram(), RunEnd::ExitToDos);
    EXPECT_EQ(h.fake.keyboard.waits(), 1);
}

TEST(StartScreen, NoticeLinesKeepTheirFixedShape) {
    ProgramHarness h;
    h.fake.keyboard.pressEsc();
    h.runProgram();
    bool someLineFillsItsRow = false;
    for (int line = 1; line <= NoticeLineCount; ++line) {
        EXPECT_LE(h.app.noticeLines[line].size(), 80u);
        someLineFillsItsRow |= h.app.noticeLines[line].size() == 80;
    }
    EXPECT_TRUE(someLineFillsItsRow);
    // A blank notice line is a single space, not an empty string.
    for (int blank : {2, 5, 11, 17})
        EXPECT_EQ(h.app.noticeLines[blank], " ");
}

TEST(StartScreen, EscEndsGreyOnBlackWhateverTheScheme) {
    ProgramHarness h;
    // Scheme 4 sets 15 on 4 with the colour signal on, so grey on black and a signal that is off
    // can only come from the ending.
    h.fake.files.writeFile("QXSETUP3.CTL", makeSetupRecord('4'));
    h.fake.keyboard.pressEsc();
    EXPECT_EQ(h.runProgram(), RunEnd::ExitToDos);
    EXPECT_TRUE(rowsBlank(h.fake.screen, 1, 25));
    EXPECT_TRUE(backgroundIs(h.fake.screen, 1, 25, 0));
    EXPECT_EQ(foregroundOf(h.fake.screen.cell(10, 10).attribute), 7);
    EXPECT_FALSE(h.fake.screen.colourSignal());
}

TEST(StartScreen, WrongKeysGiveTheAlertUntilTheNextKey) {
    struct Case {
        const char* name;
        KeyCode key;
    };
    // V and X mean something inside the manual, but not here. Ctrl-C arrives as plain key 3 and is
    // answered like the rest instead of ending the program.
    const Case cases[] = {
        {"letter v", plainKey('v')},     {"letter x", plainKey('X')},
        {"digit", plainKey('5')},        {"Ctrl-C", plainKey(3)},
        {"Up arrow", extendedKey(keys::Up)}, {"F1", extendedKey(keys::F1)},
        {"Backspace", plainKey(keys::Backspace)},
    };
    for (const Case& c : cases) {
        ProgramHarness h;
        TextScreen& screen = h.fake.screen;
        int wait = 0;
        h.fake.keyboard.beforeWait = [&] {
            ++wait;
            if (wait == 2) {
                EXPECT_TRUE(rowIs(screen, 25, "Wrong key pressed, try again.")) << c.name;
                EXPECT_TRUE(pieceIs(screen, 25, 1, "Wrong key pressed, try again.", 31, 0)) << c.name;
                EXPECT_TRUE(cursorAt(screen, 24, 80, true)) << c.name;
            }
        };
        // q is a wrong key as well, and its alert is the one left when the script runs out.
        h.fake.keyboard.press(c.key).press("q");
        EXPECT_EQ(h.runProgram(), RunEnd::ScriptEnded);
        // The second wrong key blanked the first alert, then showed it again.
        EXPECT_EQ(h.fake.speaker.beeps, 2) << c.name;
        EXPECT_TRUE(rowIs(screen, 25, "Wrong key pressed, try again.")) << c.name;
    }
}

TEST(StartScreen, AlertIsBlankedByTheNextKeyEvenWhenThatKeyIsHandled) {
    ProgramHarness h;
    h.fake.keyboard.press("z").pressEsc();
    TextScreen& screen = h.fake.screen;
    std::string row25AfterEsc;
    h.run([&] {
        // Row 25 is read at the moment Esc ends start-up, because the screen is blank after the
        // run anyway and a later look would prove nothing. The exception is thrown on so that run
        // still sees the program end.
        try {
            startUp(h.app);
        } catch (const ProgramEnd&) {
            row25AfterEsc = screen.rowText(25);
            throw;
        }
    });
    EXPECT_EQ(row25AfterEsc, fullRow(""));
    EXPECT_TRUE(h.app.messageRowClear);
}

TEST(StartScreen, KeysTypedAheadAreDiscarded) {
    ProgramHarness h;
    // Esc typed while the program was starting does not end it.
    h.fake.keyboard.typeAhead(plainKey(keys::Esc)).press("q");
    // A surviving Esc would give ExitToDos; the single beep belongs to q.
    EXPECT_EQ(h.runProgram(), RunEnd::ScriptEnded);
    EXPECT_EQ(h.fake.speaker.beeps, 1);
}

} // namespace
} // namespace qx::testing

namespace qx::testing {
namespace {

TEST(StartScreen, EveryManualLetterOpensTheManual) {
    for (const char* letter : {"m", "M", "h", "H"}) {
        ProgramHarness h;
        h.fake.keyboard.press(letter);
        h.runProgram();
        EXPECT_TRUE(rowIs(h.fake.screen, 1,
                          "QUORVEX - RELEASE 3.00                               USER MANUAL "
                          "DISPLAY SCREEN"))
            << letter;
    }
}

TEST(StartScreen, ComesBackWholeWithItsCursorAfterAPromptInTheManual) {
    ProgramHarness h;
    TextScreen& screen = h.fake.screen;
    // The pause question of a printout moves the prompt position; X leaves the manual.
    h.fake.keyboard.press("MT").pressEsc().press("X");
    h.fake.keyboard.beforeWait = [&] {
        // M, T, Esc and X are used up by the first four waits. An empty script therefore marks the
        // fifth, which is the start screen shown again.
        if (h.fake.keyboard.empty()) {
            for (int row = 1; row <= NoticeLineCount; ++row)
                EXPECT_TRUE(rowIs(screen, row, h.app.noticeLines[row]));
            EXPECT_TRUE(rowIs(screen, 24, Row24));
            EXPECT_TRUE(cursorAt(screen, 24, 80, true));
        }
    };
    EXPECT_EQ(h.runProgram(), RunEnd::ScriptEnded);
    EXPECT_EQ(h.fake.keyboard.waits(), 5);
    // Esc at the pause question comes before the printer is opened.
    EXPECT_EQ(h.fake.printer.opens, 0);
}

} // namespace
} // namespace qx::testing
