// The demo suite's PC characters on a real terminal: the frames of chapter 7,
// the accented names of the sample in chapter 5 and the shaded warning of
// chapter 8, as a user opens them. Under a UTF-8 locale each CP437 byte is
// its Unicode character; under ISO-8859-1 the accented letters are that
// codeset's own, the frames and shades ASCII stand-ins, and no C1 control
// byte is sent.
#include "pty_session.h"
#include "screen_texts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qx::e2e {
namespace {

namespace fs = std::filesystem;

void copyDemoSuite(const PtySession& s) {
    for (const auto& entry : fs::directory_iterator(QX_DEMO_DIR))
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            s.writeFile(entry.path().filename().string(), bytes.str());
        }
}

// Rows of the screen as a user reads them, from the first row given on.
struct ScreenRows {
    int firstRow;
    std::vector<std::string> rows;
};

struct DemoLook {
    ScreenRows keyTable;    // chapter 7 as it opens: single lines
    ScreenRows actions;     // chapter 7 two pages on: double lines
    ScreenRows securities;  // chapter 5 five lines on: accented names
    ScreenRows warning;     // chapter 8 at its end: a box with a shade
};

// Waits until the rows show, then says which of them differ.
void expectRows(PtySession& s, const ScreenRows& expected, std::string_view where) {
    SCOPED_TRACE(where);
    const int last = expected.firstRow + static_cast<int>(expected.rows.size()) - 1;
    s.waitForRow(last, expected.rows.back());
    for (std::size_t i = 0; i < expected.rows.size(); ++i)
        EXPECT_EQ(s.rowTrimmed(expected.firstRow + static_cast<int>(i)), expected.rows[i])
            << "row " << expected.firstRow + static_cast<int>(i) << " of\n" << s.dump();
}

// A key in the viewer, once the one before has been answered (a key typed
// ahead is discarded): the screen's text changes.
void viewerKey(PtySession& s, std::string_view key) {
    const std::string before = s.dump();
    s.send(key);
    ASSERT_TRUE(s.waitUntil([&] { return s.dump() != before; })) << "no answer to " << key;
}

// A step of the selector block on the chapter list, whose rows 3 to 19 show
// chapters 1 to 17: the block's colours move from one chapter's row to the
// next one's.
bool sameLook(const TermCell& a, const TermCell& b) {
    return a.foreground == b.foreground && a.background == b.background && a.reverse == b.reverse;
}

void selectorKey(PtySession& s, std::string_view key, int from, int to) {
    s.settle(100ms); // the whole list is drawn
    const TermCell block = s.cell(from + 2, 13);
    const TermCell plain = s.cell(to + 2, 13);
    ASSERT_FALSE(sameLook(block, plain)) << "chapter " << from << " is not selected\n" << s.dump();
    s.send(key);
    ASSERT_TRUE(s.waitUntil([&] {
        return sameLook(s.cell(to + 2, 13), block) && sameLook(s.cell(from + 2, 13), plain);
    })) << "chapter " << to << " not selected\n" << s.dump();
}

// Opens the selected chapter: its heading on row 1.
void openChapter(PtySession& s, std::string_view heading) {
    s.send("v");
    ASSERT_TRUE(s.waitUntil([&] { return s.rowTrimmed(1).rfind(heading, 0) == 0; })) << s.dump();
}

// The keypad digits on the main keyboard: 8 up, 2 down, 3 PgDn, 1 End.
void walkThroughTheDemoCharacters(PtySession& s, const DemoLook& look) {
    copyDemoSuite(s);
    s.start();
    ASSERT_TRUE(s.waitForText("Chapter 7 explains")) << s.dump();
    s.send("m");
    ASSERT_TRUE(s.waitForText(ManualTitle)) << s.dump();
    openChapter(s, "CHAPTER  7.");
    expectRows(s, look.keyTable, "chapter 7");
    for (int page = 0; page < 2; ++page)
        viewerKey(s, "3");
    expectRows(s, look.actions, "chapter 7, two pages on");

    s.send("\x1b");
    ASSERT_TRUE(s.waitForText(ManualTitle)) << s.dump();
    selectorKey(s, "8", 7, 6);
    selectorKey(s, "8", 6, 5);
    openChapter(s, "CHAPTER  5.");
    for (int line = 0; line < 5; ++line)
        viewerKey(s, "2");
    expectRows(s, look.securities, "chapter 5, five lines on");

    s.send("\x1b");
    ASSERT_TRUE(s.waitForText(ManualTitle)) << s.dump();
    selectorKey(s, "2", 5, 6);
    selectorKey(s, "2", 6, 7);
    selectorKey(s, "2", 7, 8);
    openChapter(s, "CHAPTER  8.");
    viewerKey(s, "1");
    expectRows(s, look.warning, "chapter 8, its end");
}

TEST(DemoCharactersE2e, UnderUtf8TheFramesAccentsAndShadesAreTheirUnicodeCharacters) {
    const DemoLook look{
        {15,
         {"      ┌──────────────────────┬─────────────────────────────┐",
          "      │ Key                  │ Moves the selector block to │",
          "      ├──────────────────────┼─────────────────────────────┤",
          "      │ Up arrow, Down arrow │ the chapter above or below  │",
          "      │ PgUp, PgDn           │ ten chapters back or on     │",
          "      │ Home                 │ the first chapter           │",
          "      │ End                  │ the last appendix           │",
          "      └──────────────────────┴─────────────────────────────┘"}},
        {8,
         {"      ╔════════╤═════════════════════════════════════════════════════╗",
          "      ║ Key    │ Action                                              ║",
          "      ╟────────┼─────────────────────────────────────────────────────╢",
          "      ║ V      │ view the selected chapter on the screen             ║",
          "      ║ P      │ print the selected chapter                          ║",
          "      ║ A      │ print all chapters from the selected one to the end ║",
          "      ║ T      │ print a cover page and the table of contents        ║",
          "      ║ X, Esc │ leave the manual and return to the start screen     ║",
          "      ╚════════╧═════════════════════════════════════════════════════╝"}},
        {13,
         {"        ┌────────┬───────────────────────────┬──────┬──────────┐",
          "        │ Symbol │ Name                      │ Type │ Decimals │",
          "        ├────────┼───────────────────────────┼──────┼──────────┤",
          "        │ BRVK   │ Brännström Verkstäder AB  │ S    │ 2        │",
          "        │ CFLM   │ Cafés du Léman SA         │ S    │ 2        │",
          "        │ GRCF   │ Garçon & Fils, Vins       │ S    │ 2        │",
          "        │ MHLW   │ Mühlweg Energie 6% 1999   │ B    │ 3        │",
          "        │ PNAL   │ Peña Alta Minera SA       │ S    │ 2        │",
          "        │ VRGO   │ Fonds Vergère Obligations │ F    │ 4        │",
          "        └────────┴───────────────────────────┴──────┴──────────┘"}},
        {3,
         {"    ┌───────────────────────────────────────────────────────────────────────┐",
          "    │ ▓▓ WARNING ▓▓                                                         │░",
          "    │ A restore replaces every record now on the disk with the records of   │░",
          "    │ the backup: whatever was entered after that backup is lost. Back up   │░",
          "    │ the present records first, to another diskette, if you may need them. │░",
          "    └───────────────────────────────────────────────────────────────────────┘░",
          "     ░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░"}}};
    PtySession s(terminalOf("xterm-256color", "C.UTF-8"));
    walkThroughTheDemoCharacters(s, look);
}

// Under ISO-8859-1 the terminal gets that codeset's bytes: the accented
// letters as its own, the frames and shades as ASCII stand-ins. The locale
// is compiled into the session's directory.
TEST(DemoCharactersE2e, UnderIso8859OneTheAccentsAreItsOwnAndTheFramesAsciiStandIns) {
    const DemoLook look{
        {15,
         {"      +----------------------+-----------------------------+",
          "      | Key                  | Moves the selector block to |",
          "      +----------------------+-----------------------------+",
          "      | Up arrow, Down arrow | the chapter above or below  |",
          "      | PgUp, PgDn           | ten chapters back or on     |",
          "      | Home                 | the first chapter           |",
          "      | End                  | the last appendix           |",
          "      +----------------------+-----------------------------+"}},
        {8,
         {"      +========+=====================================================+",
          "      | Key    | Action                                              |",
          "      +--------+-----------------------------------------------------+",
          "      | V      | view the selected chapter on the screen             |",
          "      | P      | print the selected chapter                          |",
          "      | A      | print all chapters from the selected one to the end |",
          "      | T      | print a cover page and the table of contents        |",
          "      | X, Esc | leave the manual and return to the start screen     |",
          "      +========+=====================================================+"}},
        {13,
         {"        +--------+---------------------------+------+----------+",
          "        | Symbol | Name                      | Type | Decimals |",
          "        +--------+---------------------------+------+----------+",
          "        | BRVK   | Brännström Verkstäder AB  | S    | 2        |",
          "        | CFLM   | Cafés du Léman SA         | S    | 2        |",
          "        | GRCF   | Garçon & Fils, Vins       | S    | 2        |",
          "        | MHLW   | Mühlweg Energie 6% 1999   | B    | 3        |",
          "        | PNAL   | Peña Alta Minera SA       | S    | 2        |",
          "        | VRGO   | Fonds Vergère Obligations | F    | 4        |",
          "        +--------+---------------------------+------+----------+"}},
        {3,
         {"    +-----------------------------------------------------------------------+",
          "    | ## WARNING ##                                                         |#",
          "    | A restore replaces every record now on the disk with the records of   |#",
          "    | the backup: whatever was entered after that backup is lost. Back up   |#",
          "    | the present records first, to another diskette, if you may need them. |#",
          "    +-----------------------------------------------------------------------+#",
          "     #########################################################################"}}};
    SessionOptions options = terminalOf("xterm-256color", "en_US.ISO-8859-1");
    options.codeset = TerminalCodeset::Latin1;
    PtySession holder(options); // never started: its directory holds the locale
    const fs::path locales = holder.sideDirectory() / "locales";
    fs::create_directories(locales);
    const std::string command = "localedef -i en_US -f ISO-8859-1 '" +
                                (locales / "en_US.ISO-8859-1").string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "localedef cannot build an ISO-8859-1 locale here";
    options.environment.push_back({"LOCPATH", locales.string()});
    PtySession s(options);
    walkThroughTheDemoCharacters(s, look);
    for (unsigned char byte : s.output())
        ASSERT_FALSE(byte >= 0x80 && byte < 0xA0) << "byte " << int(byte) << " sent";
}

} // namespace
} // namespace qx::e2e
