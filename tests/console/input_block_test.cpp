/*
 * Runs the input block editor from scripted keys against a fake screen, keyboard and speaker, then
 * checks the count, the text, the alerts and the painted cells it leaves. BlockRun queues the keys
 * when it is built; edit() then places the cursor, sets the length and starts the editor. A hook
 * before each keyboard wait looks at the screen while the editor is still at work, since an alert
 * is gone again by the end. The other results are read from the program state after the run.
 */
#include "fake_platform.h"
#include "screen_assertions.h"

#include "console/console.h"

#include <gtest/gtest.h>

#include <vector>

namespace qx::testing {
namespace {

constexpr std::string_view CannotMove = "Can't move out of the input block";
constexpr std::string_view FirstSpace = "First character cannot be a space.";
constexpr std::string_view WrongKey = "Wrong key pressed, try again.";

// A block of six positions at row 24, column 65: margin 65, input 66-71, margin 72.
struct BlockRun {
    ProgramHarness h;
    std::vector<std::string> alerts; // row 25 as seen at each wait, when not blank

    explicit BlockRun(const std::vector<KeyCode>& keys) {
        for (KeyCode key : keys)
            h.fake.keyboard.press(key);
        // An alert raised by one key stands on row 25 while the next key is awaited and is blanked
        // when that key is read, so it is recorded once. The scripts end with Enter or Esc, which
        // gives an alert from the key before them a wait to be seen in.
        h.fake.keyboard.beforeWait = [this] {
            std::string row = rowOf(h.fake.screen, 25);
            if (!row.empty())
                alerts.push_back(row);
        };
        // Positions beyond the block must stay as they are.
        h.app.workBuffer.assign(WorkBufferLength, 'x');
    }
    // The editor takes its place from the screen's cursor and its size from inputLength, so both
    // are set before the call.
    void edit() {
        h.run([this] {
            h.app.screen.moveCursor(24, 65);
            h.app.inputLength = 6;
            editInputBlock(h.app);
        });
    }
    std::string typed() const { return h.app.workBuffer.substr(0, 6); }
    // Screen columns count from 1 and the string from 0: index 64 is column 65, and eight
    // characters take in both margins.
    std::string blockOnScreen() const { return h.fake.screen.rowText(24).substr(64, 8); }
};

std::vector<KeyCode> keysOf(std::string_view text) {
    std::vector<KeyCode> keys;
    // The cast keeps a character above 127 from becoming a negative code where char is signed.
    for (char c : text)
        keys.push_back(plainKey(static_cast<unsigned char>(c)));
    return keys;
}

// The left list is taken by value, so appending leaves constants such as Enter unchanged, and a
// chain of + reads in the order of pressing.
std::vector<KeyCode> operator+(std::vector<KeyCode> a, const std::vector<KeyCode>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<KeyCode> Enter = {plainKey(keys::Enter)};
const std::vector<KeyCode> Esc = {plainKey(keys::Esc)};
const std::vector<KeyCode> Backspace = {plainKey(keys::Backspace)};

TEST(InputBlock, KeysAndTheirResults) {
    // count is -1 when Esc ends the edit; typed is always six positions, padded with spaces.
    struct Case {
        const char* name;
        std::vector<KeyCode> keys;
        int count;
        std::string typed;
        std::vector<std::string> alerts;
    };
    // In the second "1234567" case the 7 is refused and not stored, so Backspace removes the 6 and
    // five characters remain. In the case of codes 96 to 127, "`" (96) becomes "@" (64) and 127
    // becomes "_" (95).
    const Case cases[] = {
        {"Enter on an empty block", Enter, 0, "      ", {}},
        {"letters become capitals", keysOf("a1b") + Enter, 3, "A1B   ", {}},
        {"six fill the block, a seventh is refused", keysOf("1234567") + Enter, 6, "123456",
         {std::string(CannotMove)}},
        {"Backspace then removes the sixth", keysOf("1234567") + Backspace + Enter, 5, "12345 ",
         {std::string(CannotMove)}},
        {"Backspace at the first position", Backspace + Enter, 0, "      ",
         {std::string(CannotMove)}},
        {"Backspace after two", keysOf("12") + Backspace + Backspace + Backspace + keysOf("9") + Enter,
         1, "9     ", {std::string(CannotMove)}},
        {"space first", keysOf(" 1") + Enter, 1, "1     ", {std::string(FirstSpace)}},
        {"space later is stored", keysOf("1 2") + Enter, 3, "1 2   ", {}},
        {"extended keys, Tab, NUL and high codes",
         std::vector<KeyCode>{extendedKey(keys::Up), plainKey('\t'), extendedKey(keys::F1),
                              extendedKey(3) /* Ctrl-@ */, plainKey(128), plainKey(255), plainKey(1)} +
             Enter,
         0, "      ", std::vector<std::string>(7, std::string(WrongKey))},
        {"codes 96 to 127 drop by 32", keysOf("`{|}~\x7f") + Enter, 6, "@[\\]^_", {}},
        {"codes 33 to 95 stay", keysOf("!Z_[9@") + Enter, 6, "!Z_[9@", {}},
        {"Esc keeps what was typed", keysOf("12") + Esc, -1, "12    ", {}},
        {"Esc at once", Esc, -1, "      ", {}},
    };
    for (const Case& c : cases) {
        BlockRun run(c.keys);
        run.edit();
        EXPECT_TRUE(run.h.fake.keyboard.empty()) << c.name;
        EXPECT_EQ(run.h.app.inputCount, c.count) << c.name;
        EXPECT_EQ(run.h.app.escPressed, c.count == -1) << c.name;
        EXPECT_EQ(run.typed(), c.typed) << c.name;
        EXPECT_EQ(run.h.app.workBuffer.substr(6), std::string(WorkBufferLength - 6, 'x')) << c.name;
        EXPECT_EQ(run.alerts, c.alerts) << c.name;
        // One beep goes with each alert, so a silent alert or a beep without one fails here.
        EXPECT_EQ(run.h.fake.speaker.beeps, static_cast<int>(c.alerts.size())) << c.name;
        // The block stays painted with the typed text; its margins stay blank.
        EXPECT_EQ(run.blockOnScreen(), " " + c.typed + " ") << c.name;
        // The text is compared with what was just read from the screen, so this line tests the
        // colours alone.
        EXPECT_TRUE(pieceIs(run.h.fake.screen, 24, 65, run.blockOnScreen(), 0, 7)) << c.name;
        EXPECT_TRUE(pieceIs(run.h.fake.screen, 24, 73, " ", 7, 0)) << c.name;
    }
}

TEST(InputBlock, CursorWaitsAtTheNextPositionAndOnTheRightMarginWhenFull) {
    BlockRun run(keysOf("123456") + Enter);
    std::vector<int> columns;
    // This takes the place of the hook that records alerts. Six digits and Enter make seven waits,
    // the last with the cursor on the right margin, column 72.
    run.h.fake.keyboard.beforeWait = [&] {
        EXPECT_TRUE(run.h.fake.screen.cursorVisible());
        EXPECT_EQ(run.h.fake.screen.cursorRow(), 24);
        columns.push_back(run.h.fake.screen.cursorColumn());
    };
    run.edit();
    EXPECT_EQ(columns, (std::vector<int>{66, 67, 68, 69, 70, 71, 72}));
    EXPECT_FALSE(run.h.fake.screen.cursorVisible());
}

TEST(InputBlock, KeysTypedAheadAreKeptInOrder) {
    ProgramHarness h;
    // Mixes keys already waiting in the buffer with keys that arrive during a wait; an editor that
    // discarded type-ahead between keys would lose digits of 072293.
    h.fake.keyboard.typeAhead("0722").press("9").typeAhead("3").pressEnter();
    h.run([&] {
        h.app.screen.moveCursor(24, 65);
        h.app.inputLength = 6;
        editInputBlock(h.app);
    });
    EXPECT_EQ(h.app.inputCount, 6);
    EXPECT_EQ(h.app.workBuffer.substr(0, 6), "072293");
}

TEST(InputBlock, ResumeGoesOnWhereTheBlockEnded) {
    ProgramHarness h;
    h.fake.keyboard.press("12").pressEnter().press("3").press(plainKey(keys::Backspace)).press("4").pressEnter();
    // Neither a possible count nor the -1 of Esc, so a run that stops before the assignment is
    // noticed.
    int firstCount = -2;
    h.run([&] {
        h.app.screen.moveCursor(24, 65);
        h.app.inputLength = 6;
        editInputBlock(h.app);
        firstCount = h.app.inputCount;
        // The second call starts behind "12": 3 makes "123", Backspace takes the 3 away and 4
        // gives "124".
        resumeInputBlock(h.app);
    });
    EXPECT_EQ(firstCount, 2);
    EXPECT_EQ(h.app.inputCount, 3);
    EXPECT_EQ(h.app.workBuffer.substr(0, 6), "124   ");
    EXPECT_EQ(h.fake.screen.rowText(24).substr(64, 8), " 124    ");
}

TEST(InputBlock, BlockUsesTheSchemesBlockColours) {
    ProgramHarness h;
    // Four different colours, so that a mix-up of block and normal, or of foreground and
    // background, shows. Afterwards the normal pair must be in force again.
    h.app.colours.blockForeground = 14;
    h.app.colours.blockBackground = 1;
    h.app.colours.normalForeground = 11;
    h.app.colours.normalBackground = 4;
    h.fake.keyboard.press("A").pressEnter();
    h.run([&] {
        h.app.screen.moveCursor(10, 5);
        h.app.inputLength = 3;
        editInputBlock(h.app);
    });
    EXPECT_TRUE(pieceIs(h.fake.screen, 10, 5, " A   ", 14, 1));
    EXPECT_EQ(h.fake.screen.foreground(), 11);
    EXPECT_EQ(h.fake.screen.background(), 4);
}

} // namespace
} // namespace qx::testing
