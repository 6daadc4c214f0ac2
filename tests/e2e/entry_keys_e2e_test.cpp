// Keys as the terminal's own entry names them: entries whose cursor keys are
// no common form (Esc and a letter, control bytes, a lead-in byte), read on
// the screen where libvterm speaks the terminal and by the bytes where not.

#include "model_compare.h"
#include "pty_session.h"
#include "screen_texts.h"

#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qx::e2e {
namespace {

// Terminals whose entry names keys that are no common form: a VT52 sends its
// arrows as Esc and a letter, an ADM-3A as control bytes. The session gets
// entries that speak xterm's screen language but send those keys, so that the
// screen can be compared with the model.
void addEntry(const PtySession& s, std::string_view source) {
    const auto file = s.sideDirectory() / "keys.ti";
    std::ofstream(file) << source;
    const std::string command = "tic -x -o '" + (s.sideDirectory() / ".terminfo").string() + "' '" +
                                file.string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << "tic could not compile the entry";
}

TEST(KeysE2e, TheKeysTheEntryNamesMoveTheSelector) {
    struct Case {
        const char* name;
        const char* entry;
        std::vector<std::pair<std::string, KeyCode>> keys;
    };
    const Case cases[] = {
        {"Esc and a letter",
         "xterm-escletters|xterm with VT52 keys,\n"
         "\tkcuu1=\\EA, kcud1=\\EB, kcub1=\\ED, kcuf1=\\EC,\n"
         "\tkf1=\\EP, knp=\\EK, kpp=\\EJ, khome=\\EH,\n"
         "\tuse=xterm-256color,\n",
         {{"\x1b" "B", extendedKey(keys::Down)}, {"\x1b" "B", extendedKey(keys::Down)},
          {"\x1bK", extendedKey(keys::PageDown)}, {"\x1b" "A", extendedKey(keys::Up)},
          {"\x1bJ", extendedKey(keys::PageUp)}, {"\x1bP", extendedKey(keys::F1)},
          {"\x1bH", extendedKey(keys::Home)}}},
        {"control bytes",
         "xterm-controlkeys|xterm with ADM-3A keys,\n"
         "\tkcuu1=^K, kcud1=^J, kcub1=^H, kcuf1=^L, khome=^^,\n"
         "\tuse=xterm-256color,\n",
         {{"\n", extendedKey(keys::Down)}, {"\n", extendedKey(keys::Down)},
          {"\x0b", extendedKey(keys::Up)}, {"\x0c", extendedKey(77)},
          {"\x1e", extendedKey(keys::Home)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string term(c.entry, std::string_view(c.entry).find('|'));
        PtySession s(terminalOf(term));
        addEntry(s, c.entry);
        s.start();
        ASSERT_TRUE(s.waitForRow(24, Row24)) << s.dump();
        s.send("m");
        ASSERT_TRUE(s.waitForText(ManualTitle)) << s.dump();
        std::vector<KeyCode> codes{plainKey('m')};
        for (const auto& [bytes, key] : c.keys) {
            codes.push_back(key);
            s.send(bytes);
            const TextScreen model = modelAfter(codes);
            EXPECT_TRUE(s.waitUntil([&] { return bool(terminalShows(s, model)); }, 3s))
                << "after " << codes.size() - 1 << " keys: " << terminalShows(s, model).message();
        }
        EXPECT_TRUE(s.running());
    }
}

// Whether the program has written the text since the mark: for terminals
// that libvterm does not speak, whose screens only the bytes tell.
bool wroteSince(PtySession& s, std::size_t mark, std::string_view text) {
    return s.waitUntil([&] { return s.outputSince(mark).find(text) != std::string_view::npos; });
}

// Starts the program and opens the manual's selection screen, by the bytes.
void openTheManualByTheBytes(PtySession& s) {
    s.start();
    ASSERT_TRUE(wroteSince(s, 0, "Chapter 7 explains")) << s.dump();
    s.settle(100ms);
    s.send("m");
    ASSERT_TRUE(wroteSince(s, 0, ManualTitle)) << s.dump();
    s.settle(100ms);
}

// The entry itself: on a real VT52 entry, Down on the selection screen is no
// longer Esc (which went back to the start screen, and a second one ended the
// program). libvterm does not speak VT52, so the test reads the bytes.
TEST(KeysE2e, OnAVt52DownIsNotEsc) {
    PtySession s(terminalOf("vt52"));
    ASSERT_NO_FATAL_FAILURE(openTheManualByTheBytes(s));
    const std::size_t mark = s.mark();
    for (int i = 0; i < 2; ++i) {
        s.send("\x1b" "B");
        s.settle(150ms);
    }
    EXPECT_TRUE(s.running()) << "Down ended the program";
    EXPECT_EQ(s.outputSince(mark).find("Chapter 7 explains"), std::string_view::npos)
        << "Down went back to the start screen";
    EXPECT_EQ(s.outputSince(mark).find("Wrong"), std::string_view::npos);
}

// The Hazeltine Modular 1 sends its cursor keys as its lead-in "~" and a
// control byte: Down and Home on the selection screen, never two wrong keys.
// A "~" alone is still a key of its own. libvterm does not speak Hazeltine, so
// the test reads the bytes.
TEST(KeysE2e, OnAHazeltineTheCursorKeysOfTheEntryAreDecoded) {
    PtySession s(terminalOf("hmod1"));
    ASSERT_NO_FATAL_FAILURE(openTheManualByTheBytes(s));
    const std::size_t mark = s.mark();
    for (const char* key : {"~\x0b", "~\x0b", "~\x12"}) {
        s.send(key);
        s.settle(150ms);
    }
    EXPECT_TRUE(s.running());
    EXPECT_EQ(s.outputSince(mark).find("Wrong"), std::string_view::npos)
        << "the entry's cursor keys were read as wrong keys";
    EXPECT_NE(s.outputSince(mark), "") << "Down and Home did not move the selector";
    s.send("~");
    EXPECT_TRUE(wroteSince(s, mark, WrongKey)) << "a lone ~ was swallowed";
}

} // namespace
} // namespace qx::e2e
