// The start screen on real terminals: its rows, colours and cursor, the
// display scheme from the setup file, and the way back to the shell.
#include "given_back.h"
#include "model_compare.h"
#include "pty_session.h"
#include "screen_texts.h"

#include <gtest/gtest.h>

namespace qx::e2e {
namespace {

// The colour checks count columns from 1 into this text: column 1 is the "P" of "Press", ordinary
// text, and column 7 is the "E" of "Enter", a highlighted key name. Rewording the row can move
// them.
constexpr std::string_view Row22 =
    "Press Enter to proceed to the Master Menu (or Esc to cancel and return to DOS).";

// Starts from 232 blanks and overwrites single bytes, so the length stays 232 whatever the magic.
// The scheme digit goes to offset 18: setupRecord('9') selects scheme 9, while a letter there or
// another magic makes a record that the tests expect to be ignored.
std::string setupRecord(char schemeDigit, std::string_view magic = "QXS3") {
    std::string record(232, ' ');
    record.replace(0, magic.size(), magic);
    record[14] = 'A';
    record[18] = schemeDigit;
    record[20] = 'M';
    return record;
}

// Waits until row 24 equals Row24 exactly, trailing blanks aside. The tests call it before they
// read colours or send keys.
bool startScreenShown(PtySession& s) { return s.waitForRow(24, Row24); }

// One terminal type and locale to run under, with the number of colours the program is expected to
// use there; colours selects the expectations in the test body.
struct TerminalCase {
    const char* name;
    const char* term;
    const char* locale;
    enum { Eight, Sixteen, TwoHundredFiftySix } colours;
};

// GoogleTest finds this by overload and prints the case's name in its messages instead of the
// struct's raw bytes.
void PrintTo(const TerminalCase& c, std::ostream* out) { *out << c.name; }

class StartScreenOn : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(StartScreenOn, ShowsTheModelWithHighlightedKeysAndTheCursorAt24_80) {
    const TerminalCase& c = GetParam();
    PtySession s(terminalOf(c.term, c.locale));
    s.start();
    ASSERT_TRUE(startScreenShown(s)) << s.dump();
    // The cursor's final move may arrive in a later read than the text of row 24, so its position
    // is waited for, not read once.
    EXPECT_TRUE(s.waitUntil([&] { return s.cursor().row == 24 && s.cursor().column == 80; }));
    // With 256 colours the program must pick entries from 16 up, whose values are fixed by xterm's
    // scheme; with fewer it has to use the terminal's own first 16.
    const Rendition rendition =
        c.colours == TerminalCase::TwoHundredFiftySix ? Rendition::Nearest256 : Rendition::OwnPalette;
    // An empty key list gives the model at the first wait for a key; all 25 rows are compared with
    // it, glyphs and colours together.
    EXPECT_TRUE(terminalShows(s, modelAfter({}), 1, 25, Glyphs::Unicode, rendition));
    EXPECT_EQ(s.rowTrimmed(22), Row22);
    EXPECT_EQ(s.rowTrimmed(21), "");
    CursorState cursor = s.cursor();
    EXPECT_EQ(cursor.row, 24);
    EXPECT_EQ(cursor.column, 80);
    EXPECT_TRUE(cursor.visible);
    // "Enter" in bright white, the text around it grey.
    TermCell key = s.cell(22, 7);
    TermCell text = s.cell(22, 1);
    // pcForeground folds the different encodings into PC colour numbers, so these two checks hold
    // for all the terminals; the switch below then checks the exact encoding.
    EXPECT_EQ(pcForeground(key), 15);
    EXPECT_EQ(pcForeground(text), 7);
    switch (c.colours) {
    // Eight colours have no entry for bright white. It is sent as entry 7 plus bold, which
    // pcForeground reads as 7 + 8 = 15.
    case TerminalCase::Eight:
        EXPECT_TRUE(key.bold);
        EXPECT_EQ(key.foreground, 7);
        break;
    case TerminalCase::Sixteen: // white and grey are near in many palettes: bold too
        EXPECT_TRUE(key.bold);
        EXPECT_EQ(key.foreground, 15);
        break;
    case TerminalCase::TwoHundredFiftySix: // the PC's own white and grey
        EXPECT_FALSE(key.bold);
        // White FFFFFF is exactly cube entry 231. Grey AAAAAA (170 per channel) is nearest to
        // entry 248, a grey of 168, and not to the cube's 175.
        EXPECT_EQ(key.foreground, paletteEntryOf(15));
        EXPECT_EQ(text.foreground, paletteEntryOf(7));
        break;
    }
    EXPECT_FALSE(s.alternateScreen());
}

// The last case runs in the C locale and still expects the Unicode glyphs and 256 colours. The
// lambda turns the case name into part of the test's name, so names must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Terminals, StartScreenOn,
    ::testing::Values(TerminalCase{"xterm256", "xterm-256color", "C.UTF-8", TerminalCase::TwoHundredFiftySix},
                      TerminalCase{"xterm8", "xterm", "C.UTF-8", TerminalCase::Eight},
                      TerminalCase{"screen256", "screen-256color", "C.UTF-8",
                                   TerminalCase::TwoHundredFiftySix},
                      TerminalCase{"localeC", "xterm-256color", "C", TerminalCase::TwoHundredFiftySix}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartScreenE2e, WrongKeyAlertBlinksOnRow25UntilTheNextKey) {
    PtySession s;
    s.start();
    ASSERT_TRUE(startScreenShown(s));
    s.send("x");
    ASSERT_TRUE(s.waitForRow(25, WrongKey)) << s.dump();
    TermCell alert = s.cell(25, 1);
    // The attribute 31 is 16 for blinking plus 15 for bright white.
    EXPECT_EQ(pcForeground(alert), 15); // scheme 0: message colour 31, white blinking
    EXPECT_TRUE(alert.blink);
    EXPECT_EQ(pcBackground(alert), 0);
    // The model gets the same key on the fake platform, so the full screen with its alert is
    // compared, not only row 25.
    EXPECT_TRUE(terminalShows(s, modelAfter({plainKey('x')})));
    EXPECT_TRUE(s.running());
    // M is accepted: the alert goes with it.
    s.send("M");
    ASSERT_TRUE(s.waitForText("USER MANUAL DISPLAY SCREEN")) << s.dump();
    // The new screen's heading can arrive before row 25 is cleared, so the empty row is waited for
    // as well.
    EXPECT_TRUE(s.waitUntil([&] { return s.rowTrimmed(25).empty(); })) << s.dump();
}

TEST(StartScreenE2e, SchemeNineFromTheSetupFile) {
    PtySession s;
    // The file has to exist before start, since the program takes its scheme from it while
    // starting.
    s.writeFile("QXSETUP3.CTL", setupRecord('9'));
    s.start();
    ASSERT_TRUE(startScreenShown(s));
    // These are PC colour numbers, where blue is 1 and red is 4. Cyan is 3 here although its ANSI
    // number is 6, and light red is 12 although its ANSI number is 9.
    EXPECT_EQ(pcForeground(s.cell(22, 1)), 3); // cyan on black
    EXPECT_EQ(pcBackground(s.cell(22, 1)), 0);
    EXPECT_EQ(pcForeground(s.cell(22, 7)), 10); // light green key names
    s.send("q");
    ASSERT_TRUE(s.waitForRow(25, WrongKey));
    TermCell alert = s.cell(25, 1);
    EXPECT_EQ(pcForeground(alert), 12); // light red, blinking
    EXPECT_TRUE(alert.blink);
    // The model is given the same setup file; without it the fake run would use scheme 0 and the
    // colours would differ.
    EXPECT_TRUE(terminalShows(s, modelAfter({plainKey('q')}, {{"QXSETUP3.CTL", setupRecord('9')}})));
}

// Runs the program once for each unusable file and expects the grey, black and bright white of
// scheme 0. A failed ASSERT leaves the whole loop, so the cases after it do not run.
TEST(StartScreenE2e, SchemeZeroWithoutAUsableSetupFile) {
    struct Case {
        const char* name;
        std::optional<std::string> file;
        bool fileStays;
    };
    // fileStays tells whether the file should exist once the screen is up. It is false both for
    // the missing file, which must not be created, and for the empty one, which must be gone.
    const Case cases[] = {
        {"missing", std::nullopt, false},
        {"wrong magic", setupRecord('4', "QXS2"), true},
        {"non-digit", setupRecord('x'), true},
        {"three bytes", std::string("QXS"), true},
        {"binary junk", std::string("\x00\xff\x1b[2J\x1b]0;x\x07\x9b", 12) + std::string(500, '\xe9'), true},
        {"empty", std::string(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtySession s;
        // No value means that no file is written, which differs from an empty string: that one
        // creates a file of zero bytes.
        if (c.file)
            s.writeFile("QXSETUP3.CTL", *c.file);
        s.start();
        ASSERT_TRUE(startScreenShown(s));
        EXPECT_EQ(pcForeground(s.cell(22, 1)), 7);
        EXPECT_EQ(pcBackground(s.cell(22, 1)), 0);
        EXPECT_EQ(pcForeground(s.cell(22, 7)), 15);
        // Nothing is created at start-up; an empty file is deleted.
        EXPECT_EQ(s.exists("QXSETUP3.CTL"), c.fileStays);
        if (c.fileStays) {
            // The contents must be unchanged byte for byte: a rejected file is neither repaired
            // nor overwritten.
            EXPECT_EQ(s.readFile("QXSETUP3.CTL"), c.file);
        }
    }
}

TEST(StartScreenE2e, AHugeSetupFileStillGivesItsDigit) {
    PtySession s;
    // The valid 232-byte record comes first, so the digit is still at offset 18, followed by 10
    // MiB of escape bytes that must neither disturb the screen nor be cut from the file.
    std::string huge = setupRecord('9') + std::string(10 * 1024 * 1024, '\x1b');
    s.writeFile("QXSETUP3.CTL", huge);
    s.start();
    ASSERT_TRUE(startScreenShown(s));
    EXPECT_EQ(pcForeground(s.cell(22, 1)), 3);
    EXPECT_EQ(pcForeground(s.cell(22, 7)), 10);
    EXPECT_EQ(s.readFile("QXSETUP3.CTL")->size(), huge.size());
}

// The terminal as the shell wants it back: cursor shown, keypad keys in
// their normal mode, the normal screen buffer.
void expectRestored(const PtySession& s) {
    EXPECT_TRUE(s.cursor().visible);
    EXPECT_FALSE(s.keypadTransmitOn());
    // keypadTransmitOn is also false when no keypad sequence was ever sent. Looking for both reset
    // sequences in the output proves that the program sent them itself.
    EXPECT_NE(s.output().rfind("\x1b[?1l"), std::string::npos);
    EXPECT_NE(s.output().rfind("\x1b>"), std::string::npos);
    EXPECT_FALSE(s.alternateScreen());
}

TEST(StartScreenE2e, EscEndsWithStatusZeroOnAClearedGreyOnBlackScreen) {
    PtySession s;
    s.writeFile("QXSETUP3.CTL", setupRecord('2'));
    s.start();
    ASSERT_TRUE(startScreenShown(s));
    // Checked before Esc so that the later check for normal mode shows a real change.
    EXPECT_TRUE(s.keypadTransmitOn());
    s.send("\x1b");
    std::optional<ExitStatus> status = s.waitForExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
    for (int row = 1; row <= 25; ++row) {
        EXPECT_EQ(s.rowTrimmed(row), "") << "row " << row;
        // Samples columns 1, 14, 27, 40, 53, 66 and 79. rowTrimmed sees only the text, so a
        // coloured but blank area would show up here alone.
        for (int column = 1; column <= 80; column += 13)
            EXPECT_EQ(pcBackground(s.cell(row, column)), 0) << row << "," << column;
    }
    // The terminal's default colours count as grey on black too, because the pc functions map a
    // default foreground to 7 and a default background to 0.
    EXPECT_EQ(pcForeground(s.cell(10, 10)), 7);
    expectRestored(s);
    EXPECT_EQ(s.cursor().row, 1); // the shell goes on at the top, as after CLS
}

} // namespace
} // namespace qx::e2e

namespace qx::e2e {
namespace {

// Starts the program on terminals it must refuse and expects exit status 1, one exact message and
// unchanged tty modes. The message ends in \r\n because a tty's usual output processing puts a
// carriage return before a line feed.
TEST(StartScreenE2e, ATerminalThatCannotShowTheScreenIsRefusedWithItsCause) {
    struct Case {
        const char* term;
        bool inputNotATerminal;
        bool outputNotATerminal;
        const char* message;
        const char* preload = nullptr; // a library that makes the tty misbehave
        const char* fault = nullptr;   // which way it misbehaves, where it has several
    };
    const Case cases[] = {
        {"xterm-256color", true, false, "qxstart: standard input is not a terminal; run it in a terminal window"},
        {"xterm-256color", false, true, "qxstart: standard output is not a terminal; run it in a terminal window"},
        {"", false, false, "qxstart: TERM is not set; set it to your terminal's terminfo name (see toe -a)"},
        {"no-such-terminal", false, false,
         "qxstart: TERM 'no-such-terminal' is not in terminfo; set TERM to a type from toe -a"},
        {"dumb", false, false, "qxstart: TERM 'dumb' cannot move the cursor; use a full-screen terminal"},
        {"tty33", false, false, "qxstart: TERM 'tty33' is a printing terminal; use a full-screen terminal"},
        {"unknown", false, false,
         "qxstart: TERM 'unknown' is generic; set TERM to your terminal's own type"},
        {"xterm-256color", false, false,
         "qxstart: the terminal keeps its echo and line input on; use another terminal", QX_REFUSED_MODES},
        // A tty that takes some of the modes and reports success.
        {"xterm-256color", false, false,
         "qxstart: the terminal keeps its echo and line input on; use another terminal", QX_TTY_FAULTS,
         "partial"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        SessionOptions options = terminalOf(c.term);
        options.inputNotATerminal = c.inputNotATerminal;
        options.outputNotATerminal = c.outputNotATerminal;
        // This assignment replaces the whole environment list, so it has to come before TTY_FAULT
        // is appended below.
        if (c.preload)
            options.environment = {{"LD_PRELOAD", c.preload}};
        if (c.fault)
            options.environment.emplace_back("TTY_FAULT", c.fault);
        PtySession s(options);
        s.start();
        std::optional<ExitStatus> status = s.waitForExit();
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->exited);
        EXPECT_EQ(status->code, 1);
        // One line on standard error, and not a byte more: the terminal is untouched.
        EXPECT_EQ(s.output(), std::string(c.message) + "\r\n");
        // If the modes cannot be read, an all-zero termios takes their place, so the comparison
        // reports a difference instead of throwing.
        EXPECT_TRUE(sameModes(s.modesAtStart(), s.modesNow().value_or(termios{})));
    }
}

} // namespace
} // namespace qx::e2e
