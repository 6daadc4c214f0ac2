// Keys from real terminals: the cursor keys in all their forms, keypad
// digits, and input the program must survive (foreign characters, unknown
// sequences, a long paste).
#include "model_compare.h"
#include "pty_session.h"
#include "screen_texts.h"

#include "../manual/manual_fixtures.h"

#include <gtest/gtest.h>

#include <thread>

namespace qx::e2e {
namespace {


struct KeyForm {
    const char* name;
    const char* bytes;
    KeyCode key;
};

void PrintTo(const KeyForm& form, std::ostream* out) { *out << form.name; }

// On the manual's selection screen every movement key shows; the screen must
// be exactly the one the key gives in the model.
class MovementKey : public ::testing::TestWithParam<KeyForm> {};

TEST_P(MovementKey, ArrivesAsItsKeyOnTheSelectionScreen) {
    const KeyForm& form = GetParam();
    for (const char* term : {"xterm-256color", "screen-256color"}) {
        SCOPED_TRACE(term);
        PtySession s(terminalOf(term));
        s.start();
        ASSERT_TRUE(s.waitForText("Chapter 7 explains"));
        s.send("m");
        ASSERT_TRUE(s.waitForText(ManualTitle));
        // Down first, so that Up, Home and PgUp have somewhere to go. Each key
        // waits for the screen of the one before: keys typed ahead are discarded.
        s.send("\x1b[B");
        TextScreen afterDown = modelAfter({plainKey('m'), extendedKey(keys::Down)});
        ASSERT_TRUE(s.waitUntil([&] { return terminalShows(s, afterDown); }, 3s));
        s.send(form.bytes);
        TextScreen model = modelAfter({plainKey('m'), extendedKey(keys::Down), form.key});
        EXPECT_TRUE(s.waitUntil([&] { return terminalShows(s, model); }, 3s));
        EXPECT_TRUE(terminalShows(s, model));
        EXPECT_TRUE(s.running()) << "an arrow ended the program as if it were Esc";
    }
}

const KeyForm Movements[] = {
    {"UpCsi", "\x1b[A", extendedKey(keys::Up)},
    {"UpSs3", "\x1bOA", extendedKey(keys::Up)},
    {"DownCsi", "\x1b[B", extendedKey(keys::Down)},
    {"DownSs3", "\x1bOB", extendedKey(keys::Down)},
    {"HomeCsi", "\x1b[H", extendedKey(keys::Home)},
    {"HomeSs3", "\x1bOH", extendedKey(keys::Home)},
    {"HomeVt", "\x1b[1~", extendedKey(keys::Home)},
    {"EndCsi", "\x1b[F", extendedKey(keys::End)},
    {"EndSs3", "\x1bOF", extendedKey(keys::End)},
    {"EndVt", "\x1b[4~", extendedKey(keys::End)},
    {"PageUp", "\x1b[5~", extendedKey(keys::PageUp)},
    {"PageDown", "\x1b[6~", extendedKey(keys::PageDown)},
    {"KeypadTwo", "\x1bOr", plainKey('2')},
    {"KeypadThree", "\x1bOs", plainKey('3')},
};

INSTANTIATE_TEST_SUITE_P(Forms, MovementKey, ::testing::ValuesIn(Movements),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeysE2e, ArrowsOnTheStartScreenAreWrongKeysNotEsc) {
    for (const char* arrow : {"\x1b[A", "\x1bOA", "\x1b[D", "\x1bOD"}) {
        PtySession s;
        s.start();
        ASSERT_TRUE(s.waitForText("Chapter 7 explains"));
        s.send(arrow);
        EXPECT_TRUE(s.waitForRow(25, WrongKey)) << s.dump();
        EXPECT_TRUE(s.running());
    }
}

TEST(KeysE2e, GlyphsShowUnderEveryLocale) {
    // The selection screen's help line has the PC arrows (codes 24 and 25).
    for (const char* locale : {"C.UTF-8", "C", "POSIX"}) {
        SCOPED_TRACE(locale);
        PtySession s(terminalOf("xterm-256color", locale));
        s.start();
        ASSERT_TRUE(s.waitForText("Chapter 7 explains"));
        s.send("M");
        ASSERT_TRUE(s.waitForText(ManualTitle));
        EXPECT_TRUE(s.waitForText("\xe2\x86\x91 \xe2\x86\x93")) << s.dump(); // "↑ ↓"
        EXPECT_TRUE(terminalShows(s, modelAfter({plainKey('M')})));
    }
}

TEST(KeysE2e, ASequenceSplitAcrossTwoReadsIsStillOneKey) {
    // Esc alone, then the rest of the sequence 15 ms later: within the Esc
    // delay, so one Down, not Esc (which would leave the selection screen).
    PtySession s;
    s.start();
    ASSERT_TRUE(s.waitForText("Chapter 7 explains"));
    s.send("m");
    ASSERT_TRUE(s.waitForText(ManualTitle));
    s.settle(50ms);
    s.send("\x1b");
    std::this_thread::sleep_for(15ms);
    s.send("[B");
    TextScreen afterDown = modelAfter({plainKey('m'), extendedKey(keys::Down)});
    EXPECT_TRUE(s.waitUntil([&] { return terminalShows(s, afterDown); }, 3s)) << s.dump();
    s.settle(150ms);
    EXPECT_TRUE(terminalShows(s, afterDown));
    EXPECT_TRUE(s.running());
}

TEST(KeysE2e, EscEscInOneReadLeavesTheViewerAndTheSecondIsTypeAhead) {
    // Two Esc keys: the viewer takes the first and goes back to the selection
    // screen, whose read discards the second as a key typed ahead. Neither is
    // merged into a wrong key.
    const std::vector<std::pair<std::string, std::string>> files{
        {std::string(testing::FirstSelectedFile), testing::chapterOfLines(30)}};
    PtySession s;
    s.writeFile(files[0].first, files[0].second);
    s.start();
    ASSERT_TRUE(s.waitForText("Chapter 7 explains"));
    s.send("m");
    ASSERT_TRUE(s.waitForText(ManualTitle));
    s.send("v");
    ASSERT_TRUE(s.waitForRow(3, testing::lineText(1))) << s.dump();
    s.settle(50ms);
    s.send("\x1b\x1b");
    TextScreen selection = modelAfter({plainKey('m'), plainKey('v'), plainKey(keys::Esc)}, files);
    EXPECT_TRUE(s.waitUntil([&] { return terminalShows(s, selection); }, 3s)) << s.dump();
    s.settle(150ms);
    EXPECT_TRUE(terminalShows(s, selection)) << s.dump();
    EXPECT_TRUE(s.running());
    // The selection screen still waits for keys of its own.
    s.send("\x1b[B");
    TextScreen afterDown = modelAfter(
        {plainKey('m'), plainKey('v'), plainKey(keys::Esc), extendedKey(keys::Down)}, files);
    EXPECT_TRUE(s.waitUntil([&] { return terminalShows(s, afterDown); }, 3s)) << s.dump();
}

TEST(KeysE2e, EscAndALetterInOneReadIsEscThenTheLetter) {
    // On the start screen Esc ends the program; the letter after it is never
    // read, and no wrong key is shown.
    PtySession s;
    s.start();
    ASSERT_TRUE(s.waitForText("Chapter 7 explains"));
    std::size_t mark = s.mark();
    s.send("\x1bx");
    std::optional<ExitStatus> status = s.waitForExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(s.outputSince(mark).find("Wrong"), std::string_view::npos);
}

TEST(KeysE2e, OddInputGivesTheAlertOrNothingAndNeverEndsTheProgram) {
    struct Case {
        const char* name;
        std::string bytes;
        bool alert;
    };
    const Case cases[] = {
        {"accented letter", "\xc3\xa9", true},          // é, a CP437 letter
        {"character not in CP437", "\xe2\x82\xac", true}, // €
        {"broken UTF-8", "\xc3", false},
        {"unknown sequence", "\x1b[99~", true},
        {"modified arrow", "\x1b[1;5A", true},
        {"mouse-like junk", "\x1b[<0;10;10M", true},
        {"Ctrl-C", "\x03", true},
        {"paste of 1000 characters", std::string(1000, 'k'), true},
        {"paste with sequences", std::string(300, 'a') + "\x1b[A\x1bOB" + std::string(300, 'b'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtySession s;
        s.start();
        ASSERT_TRUE(s.waitForText("Chapter 7 explains"));
        std::size_t mark = s.mark();
        s.send(c.bytes);
        if (c.alert) {
            EXPECT_TRUE(s.waitForRow(25, WrongKey)) << s.dump();
        }
        s.settle(150ms);
        EXPECT_TRUE(s.running());
        // The start screen stays as it was: no garbage from the input.
        EXPECT_TRUE(terminalShows(s, modelAfter({}), 1, 24));
        if (!c.alert) {
            EXPECT_EQ(s.rowTrimmed(25), "");
            EXPECT_EQ(s.outputSince(mark).find("Wrong"), std::string_view::npos);
        }
        // Still listening: Esc ends it at once.
        s.send("\x1b");
        std::optional<ExitStatus> status = s.waitForExit();
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->exited);
        EXPECT_EQ(status->code, 0);
    }
}

} // namespace
} // namespace qx::e2e
