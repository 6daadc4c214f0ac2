// Keys from real terminals: the cursor keys in all their forms, keypad
// digits, and input the program must survive (foreign characters, unknown
// sequences, a long paste).
#include "fake_date.h"
#include "model_compare.h"
#include "pty_session.h"
#include "screen_texts.h"

#include "../manual/manual_fixtures.h"
#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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

// A real single-byte locale: the terminal speaks ISO-8859-1, so the program
// sends its bytes (é as 0xE9), ASCII stand-ins where it has no character (the
// arrows), never UTF-8 and never a byte 0x80-0x9F, which such a terminal
// obeys as a control. The locale is compiled into the session's directory.
TEST(KeysE2e, ASingleByteLocaleGetsItsOwnCharactersNeverUtf8) {
    SessionOptions options = terminalOf("xterm-256color", "en_US.ISO-8859-1");
    PtySession holder(options); // never started: its directory holds the locale
    const auto locales = holder.sideDirectory() / "locales";
    std::filesystem::create_directories(locales);
    const std::string command = "localedef -i en_US -f ISO-8859-1 '" +
                                (locales / "en_US.ISO-8859-1").string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "localedef cannot build an ISO-8859-1 locale here";
    options.environment.push_back({"LOCPATH", locales.string()});
    options.rows = 24;
    PtySession s(options);
    s.writeFile(testing::FirstSelectedFile,
                testing::crlfLines({std::string(79, '.'), "Caf\x82 au lait"}));
    s.start();
    // xterm's default window: the notice, with the codeset's own "×" (0xD7)
    // and an ASCII dash, which it has not.
    ASSERT_TRUE(s.waitUntil([&] {
        return s.output().find("This window is 80 \xd7 24; the program needs 80 \xd7 25 - one more row.") !=
               std::string::npos;
    })) << s.dump();
    s.resize(25, 80);
    ASSERT_TRUE(s.waitForRow(24, Row24)) << s.dump();
    s.send("m");
    ASSERT_TRUE(s.waitForText(ManualTitle)) << s.dump();
    EXPECT_TRUE(s.screenContains("^ v  PgUp PgDn Home End")) << s.dump();
    s.send("v");
    EXPECT_TRUE(
        s.waitUntil([&] { return s.output().find("Caf\xe9 au lait") != std::string::npos; }))
        << s.dump();
    s.settle(100ms);
    for (unsigned char byte : s.output())
        ASSERT_FALSE(byte >= 0x80 && byte < 0xA0) << "byte " << int(byte) << " sent";
    EXPECT_EQ(s.output().find("\xc3\xa9"), std::string::npos) << "UTF-8 sent";
    EXPECT_EQ(s.output().find("\xe2\x86"), std::string::npos) << "UTF-8 arrows sent";
}

// On the selection screen: Esc alone, then the rest of a Down sequence after
// the gap. Whether that became one Down (true) or Esc and more (false).
bool escAndTheRestAreOneDown(PtySession& s, Milliseconds gap) {
    s.start();
    EXPECT_TRUE(s.waitForText("Chapter 7 explains"));
    s.send("m");
    EXPECT_TRUE(s.waitForText(ManualTitle));
    s.settle(50ms);
    s.send("\x1b");
    std::this_thread::sleep_for(gap);
    s.send("[B");
    const TextScreen afterDown = modelAfter({plainKey('m'), extendedKey(keys::Down)});
    const bool down = s.waitUntil([&] { return bool(terminalShows(s, afterDown)); }, 2s);
    s.settle(150ms);
    return down && terminalShows(s, afterDown) && s.running();
}

TEST(KeysE2e, ASequenceSplitAcrossTwoReadsIsStillOneKey) {
    // 15 ms apart: within the Esc delay, so one Down, not Esc (which would
    // leave the selection screen).
    PtySession s;
    EXPECT_TRUE(escAndTheRestAreOneDown(s, 15ms)) << s.dump();
}

TEST(KeysE2e, EscdelaySetsTheWaitForALoneEsc) {
    // 150 ms apart: one Down where ESCDELAY allows a second; with the
    // default of 50 ms, Esc, back to the start screen.
    SessionOptions options;
    options.environment.push_back({"ESCDELAY", "1000"});
    PtySession slow(options);
    EXPECT_TRUE(escAndTheRestAreOneDown(slow, 150ms)) << slow.dump();
    PtySession usual;
    EXPECT_FALSE(escAndTheRestAreOneDown(usual, 150ms));
    EXPECT_TRUE(usual.waitForRow(24, Row24)) << "Esc did not go back to the start screen\n"
                                             << usual.dump();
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

// A screen to reach and Alt with its own letter there.
struct AltCase {
    const char* name;
    std::string keys;           // typed one at a time to reach the screen
    std::vector<KeyCode> codes; // the same keys for the model
    std::string shown;          // what the screen shows once it is there
    char letter;                // the screen's own letter, with Alt
    enum { Chapter, EarlyDate, ChapterUnreadable } setup = Chapter;
};

// The session's files for the case: the chapter (or a folder in its place),
// and for the date entry a setup record and a Master Menu that leaves a mark.
void prepareFor(const PtySession& s, const AltCase& c, const std::string& chapter) {
    if (c.setup == AltCase::ChapterUnreadable)
        std::filesystem::create_directory(s.directory() / testing::FirstSelectedFile);
    else
        s.writeFile(testing::FirstSelectedFile, chapter);
    if (c.setup == AltCase::EarlyDate) {
        s.writeFile("QXSETUP3.CTL", setupRecord('0'));
        s.writeFile("QXMMENU3.EXE", "#!/bin/sh\necho started > menu-started.txt\n");
        std::filesystem::permissions(s.directory() / "QXMMENU3.EXE", std::filesystem::perms::all);
    }
}

// Alt and a letter (Esc and the letter in one read) is a key of its own,
// which every screen takes as a wrong key: never Esc, which would leave, nor
// the letter, which would act.
TEST(KeysE2e, AltAndALetterIsAWrongKeyOnEveryScreen) {
    const std::string chapter = testing::chapterOfLines(30);
    const AltCase cases[] = {
        {"start screen", "", {}, std::string(Row24), 'm'},
        {"selection screen", "m", {plainKey('m')}, std::string(ManualTitle), 'v'},
        {"viewer", "mv", {plainKey('m'), plainKey('v')}, testing::lineText(1), 'x'},
        {"Yes/No prompt",
         "mp",
         {plainKey('m'), plainKey('p')},
         "Do you wish to pause between pages",
         'y'},
        {"date entry", "\r", {}, "six consecutive digits in mmddyy format.", 'y',
         AltCase::EarlyDate},
        {"run-time error report", "mv", {}, "THEN PRESS THE ESC KEY", 'm',
         AltCase::ChapterUnreadable},
    };
    for (const AltCase& c : cases) {
        SCOPED_TRACE(c.name);
        const bool early = c.setup == AltCase::EarlyDate;
        if (early && fakeTimeLibrary().empty())
            continue; // libfaketime is not installed
        PtySession s(early ? underFakeDate("1993-07-01 12:00:00") : SessionOptions{});
        prepareFor(s, c, chapter);
        s.start();
        ASSERT_TRUE(s.waitForRow(24, Row24)) << s.dump();
        for (char key : c.keys) {
            s.send(std::string(1, key));
            s.settle(150ms);
        }
        ASSERT_TRUE(s.waitForText(c.shown)) << s.dump();
        s.settle(50ms);
        s.send(std::string("\x1b") + c.letter);
        EXPECT_TRUE(s.waitForRow(25, WrongKey)) << s.dump();
        s.settle(150ms);
        EXPECT_TRUE(s.running());
        EXPECT_TRUE(s.screenContains(c.shown)) << s.dump();
        if (c.setup == AltCase::Chapter) { // the model has the same files
            std::vector<KeyCode> codes = c.codes;
            codes.push_back(altKey(static_cast<unsigned char>(c.letter)));
            const TextScreen model =
                modelAfter(codes, {{std::string(testing::FirstSelectedFile), chapter}});
            EXPECT_TRUE(terminalShows(s, model));
        }
        EXPECT_FALSE(s.exists("menu-started.txt"));
    }
}

// Input that no screen binds, Alt with any key among it, is a wrong key on
// the start screen: never the Esc that ends the program, nor the key behind
// the Alt (Alt+Enter is not Enter). A meta key's 8-bit byte is answered at
// once, with no key behind it.
TEST(KeysE2e, OddInputAndAltKeysGiveTheWrongKeyAlertAndNeverEndTheProgram) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"accented letter", "\xc3\xa9"},          // é, a CP437 letter
        {"character not in CP437", "\xe2\x82\xac"}, // €
        {"broken UTF-8", "\xc3"},
        {"a byte that begins no UTF-8 character", "\xff"},
        {"meta byte of Alt+m", "\xed"},
        {"unknown sequence", "\x1b[99~"},
        {"modified arrow", "\x1b[1;5A"},
        {"mouse-like junk", "\x1b[<0;10;10M"},
        {"Ctrl-C", "\x03"},
        {"Alt+Up from rxvt", "\x1b\x1b[A"},
        {"Alt+PgDn from rxvt", "\x1b\x1b[6~"},
        {"Alt+Enter", "\x1b\r"},
        {"Alt+Backspace", "\x1b\x7f"},
        {"Alt and e acute", "\x1b\xc3\xa9"},
        {"Alt and a Cyrillic letter", "\x1b\xd0\xb6"},
        {"paste of 1000 characters", std::string(1000, 'k')},
        {"paste with sequences", std::string(300, 'a') + "\x1b[A\x1bOB" + std::string(300, 'b')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtySession s;
        s.start();
        ASSERT_TRUE(s.waitForText("Chapter 7 explains"));
        s.send(c.bytes);
        EXPECT_TRUE(s.waitForRow(25, WrongKey)) << s.dump();
        s.settle(150ms);
        EXPECT_TRUE(s.running());
        // The start screen stays as it was: no garbage from the input.
        EXPECT_TRUE(terminalShows(s, modelAfter({}), 1, 24));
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
