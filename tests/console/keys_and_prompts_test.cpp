/*
 * Tests the prompts that wait for a choice and the functions that read single keys. Each case
 * scripts its keys, runs one function through the harness and compares the screen, the flags in
 * the program state and the beeps. Checks in beforeWait see the prompt while it is up, which
 * matters for prompts that blank their rows on the way out. The value run() returns tells whether
 * the program left for DOS or merely ran out of scripted keys.
 */
#include "console/console.h"
#include "console_harness.h"
#include "screen_assertions.h"

#include <gtest/gtest.h>

namespace qx::testing {
namespace {

TEST(AskYesNo, AcceptsBothCasesAndEchoesTheCapital) {
    struct Case {
        std::string keys;
        bool answer;
        char echo;
        int beeps;
    };
    // In the last case both "x" and Enter are wrong keys, which gives two beeps before the Y is
    // taken.
    const Case cases[] = {
        {"y", true, 'Y', 0}, {"Y", true, 'Y', 0}, {"n", false, 'N', 0},
        {"N", false, 'N', 0}, {"x\rY", true, 'Y', 2},
    };
    for (const Case& c : cases) {
        Console t;
        // Starts from the opposite answer, so a function that never sets it fails.
        t.app.yesAnswer = !c.answer;
        t.screen().moveCursor(24, 1);
        t.screen().write("Cancel printing");
        // "Cancel printing" fills columns 1 to 15 and " (Y=Yes, N=No)?" columns 16 to 30, so the
        // cursor waits at 31, where the capital is then echoed.
        t.fake.keyboard.beforeWait = [&] { EXPECT_TRUE(cursorAt(t.screen(), 24, 31, true)); };
        t.fake.keyboard.press(c.keys);
        t.run([&] { askYesNo(t.app); });
        EXPECT_TRUE(rowIs(t.screen(), 24, std::string("Cancel printing (Y=Yes, N=No)?") + c.echo))
            << c.keys;
        EXPECT_TRUE(pieceIs(t.screen(), 24, 18, "Y", 14, 1));
        EXPECT_TRUE(pieceIs(t.screen(), 24, 19, "=Yes, ", 15, 1));
        EXPECT_TRUE(pieceIs(t.screen(), 24, 25, "N", 14, 1));
        EXPECT_TRUE(pieceIs(t.screen(), 24, 31, std::string(1, c.echo), 15, 1));
        EXPECT_EQ(t.app.yesAnswer, c.answer) << c.keys;
        EXPECT_FALSE(t.app.escPressed);
        EXPECT_EQ(t.fake.speaker.beeps, c.beeps) << c.keys;
        EXPECT_FALSE(t.screen().cursorVisible());
    }
}

TEST(AskYesNo, EscEchoesNothingAndKeepsTheEarlierAnswer) {
    Console t;
    // Set to true beforehand, so that an Esc treated as No would show.
    t.app.yesAnswer = true;
    t.screen().moveCursor(22, 1);
    t.screen().write("Do you wish to pause between pages");
    t.fake.keyboard.pressEsc();
    t.run([&] { askYesNo(t.app); });
    EXPECT_TRUE(rowIs(t.screen(), 22, "Do you wish to pause between pages (Y=Yes, N=No)?"));
    EXPECT_TRUE(t.app.escPressed);
    EXPECT_TRUE(t.app.yesAnswer);
}

TEST(AskContinueOrCancel, EnterAndEscBothBlankRows23And24) {
    for (bool esc : {false, true}) {
        Console t;
        t.screen().moveCursor(23, 1);
        t.screen().write("something on row 23");
        // Runs at both waits, so the prompt must still be complete after the wrong key. The text
        // is 42 characters long, which puts the cursor at column 43.
        t.fake.keyboard.beforeWait = [&] {
            EXPECT_TRUE(rowIs(t.screen(), 24, "Press Enter to continue, or Esc to cancel."));
            EXPECT_TRUE(pieceIs(t.screen(), 24, 7, "Enter", 14, 1));
            EXPECT_TRUE(pieceIs(t.screen(), 24, 29, "Esc", 14, 1));
            EXPECT_TRUE(cursorAt(t.screen(), 24, 43, true));
        };
        t.fake.keyboard.press(extendedKey(keys::Down)).press(esc ? "\x1b" : "\r");
        t.run([&] { askContinueOrCancel(t.app); });
        EXPECT_EQ(t.app.escPressed, esc);
        EXPECT_TRUE(rowsBlank(t.screen(), 23, 24));
        EXPECT_EQ(t.fake.speaker.beeps, 1); // the arrow was a wrong key
        // Blanking row 24 stops after column 79 and leaves the cursor on column 80.
        EXPECT_TRUE(cursorAt(t.screen(), 24, 80, false));
    }
}

TEST(AskDisketteOrExit, EnterReturnsAndEscReturnsToDos) {
    Console t;
    t.fake.keyboard.beforeWait = [&] {
        EXPECT_TRUE(rowIs(t.screen(), 23, "Insert PROGRAM diskette and close the door or latch."));
        EXPECT_TRUE(rowIs(t.screen(), 24, "Press Enter to continue, or Esc to return to DOS."));
        EXPECT_TRUE(pieceIs(t.screen(), 24, 29, "Esc", 14, 1));
        EXPECT_TRUE(cursorAt(t.screen(), 24, 50, true));
    };
    // "y" is a wrong key and Enter ends the first call. The second call finds no key left, so the
    // run ends with ScriptEnded; this shows that Enter returned to the caller and did not end the
    // program.
    t.fake.keyboard.press("y\r");
    EXPECT_EQ(t.run([&] {
        askDisketteOrExit(t.app);
        EXPECT_TRUE(rowsBlank(t.screen(), 23, 24));
        askDisketteOrExit(t.app);
    }),
              RunEnd::ScriptEnded);
    EXPECT_EQ(t.fake.speaker.beeps, 1);

    Console u;
    u.fake.keyboard.pressEsc();
    EXPECT_EQ(u.run([&] { askContinueOrExit(u.app); }), RunEnd::ExitToDos);
}

// A key given with typeAhead is already in the buffer, while one given with press arrives only
// when the program waits. readKey therefore drops "ab" and takes "c", and readKeyNoFlush takes
// "a".
TEST(ReadKey, DiscardsTypeAheadWhilePollAndNoFlushKeepIt) {
    Console t;
    t.fake.keyboard.typeAhead("ab").press("c");
    t.run([&] { readKey(t.app); });
    EXPECT_EQ(t.app.keyCode, plainKey('c'));

    Console u;
    u.fake.keyboard.typeAhead("ab").press("c");
    u.run([&] { readKeyNoFlush(u.app); });
    EXPECT_EQ(u.app.keyCode, plainKey('a'));
    pollKey(u.app);
    EXPECT_EQ(u.app.keyCode, plainKey('b'));
    // The buffer is empty now and polling does not wait, so "c" stays in the script and the result
    // is NoKeyCode.
    pollKey(u.app);
    EXPECT_EQ(u.app.keyCode, NoKeyCode);
    EXPECT_TRUE(u.fake.keyboard.empty() == false);
}

} // namespace
} // namespace qx::testing

namespace qx::testing {
namespace {

// Esc in a window too small to show the screen reaches the program as the
// keyboard's request to end: every way of reading a key ends the program
// through the normal exit, a cleared screen in grey on black.
TEST(EndRequest, EndsTheProgramFromEveryKeyRead) {
    struct Case {
        const char* name;
        bool typedAhead;
        void (*read)(AppContext&);
    };
    // pollKey needs the request typed ahead, because it never waits for a pressed key. The second
    // readKey case makes sure that discarding type-ahead does not throw the request away as well.
    const Case cases[] = {
        {"readKey", false, readKey},
        {"readKey, while discarding type-ahead", true, readKey},
        {"readKeyNoFlush", false, readKeyNoFlush},
        {"pollKey", true, pollKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Console t;
        t.screen().write("Something on the screen");
        if (c.typedAhead)
            t.fake.keyboard.typeAhead(EndProgramRequest);
        else
            t.fake.keyboard.press(EndProgramRequest);
        t.fake.keyboard.press("x"); // never read
        EXPECT_EQ(t.run([&] { c.read(t.app); }), RunEnd::ExitToDos);
        EXPECT_TRUE(rowsBlank(t.screen(), 1, 25));
        EXPECT_TRUE(backgroundIs(t.screen(), 1, 25, 0));
        // The "x" is still there, so nothing was read after the request.
        EXPECT_FALSE(t.fake.keyboard.empty());
    }
}

TEST(EndRequest, EndsTheProgramInTheMiddleOfTheManual) {
    ProgramHarness h;
    h.fake.files.writeFile("QXSETUP3.CTL", makeSetupRecord('2'));
    // Here the whole program runs, and the request arrives as the key after "m", deep inside a
    // screen instead of in a direct call.
    h.fake.keyboard.press("m").press(EndProgramRequest);
    EXPECT_EQ(h.runProgram(), RunEnd::ExitToDos);
    EXPECT_TRUE(rowsBlank(h.fake.screen, 1, 25));
    EXPECT_TRUE(backgroundIs(h.fake.screen, 1, 25, 0));
}

} // namespace
} // namespace qx::testing
