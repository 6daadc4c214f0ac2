// The display schemes on terminals of every colour depth: the PC's own
// colours through the 256-colour palette, the terminal's palette where it has
// 8 or 16 colours, and four roles told apart by attributes where it has none.
#include "model_compare.h"
#include "pty_session.h"
#include "screen_texts.h"
#include "terminals.h"

#include <gtest/gtest.h>

#include <string>

namespace qx::e2e {
namespace {


struct ColourCase {
    TerminalKind terminal;
    char scheme;
};

void PrintTo(const ColourCase& c, std::ostream* out) { *out << c.terminal.name << c.scheme; }

// The start screen, its wrong-key alert and the selection screen with its
// selector block, each compared cell by cell with the model.
class SchemeOn : public ::testing::TestWithParam<ColourCase> {};

TEST_P(SchemeOn, ShowsEveryScreenOfTheScheme) {
    const ColourCase& c = GetParam();
    const Rendition rendition = c.terminal.rendition;
    const std::vector<std::pair<std::string, std::string>> files{
        {"QXSETUP3.CTL", setupRecord(c.scheme)}};
    PtySession s(optionsFor(c.terminal));
    prepareTerminal(s, c.terminal);
    s.writeFile("QXSETUP3.CTL", setupRecord(c.scheme));
    s.start();
    ASSERT_TRUE(s.waitForRow(24, Row24)) << s.dump();
    s.settle(50ms);
    EXPECT_TRUE(terminalShows(s, modelAfter({}, files), 1, 25, Glyphs::Unicode, rendition));

    s.send("q");
    ASSERT_TRUE(s.waitForRow(25, WrongKey)) << s.dump();
    s.settle(50ms);
    EXPECT_TRUE(terminalShows(s, modelAfter({plainKey('q')}, files), 1, 25, Glyphs::Unicode, rendition));
    if (rendition == Rendition::Monochrome) {
        // Normal text plain, key names bold, the alert bold and blinking.
        const TermCell normal = s.cell(22, 1), key = s.cell(22, 7), alert = s.cell(25, 1);
        EXPECT_TRUE(!normal.bold && !normal.reverse && !normal.blink) << s.dump();
        EXPECT_TRUE(key.bold && !key.reverse && !key.blink);
        EXPECT_TRUE(alert.bold && alert.blink && !alert.reverse);
    }

    s.send("m");
    ASSERT_TRUE(s.waitForText(ManualTitle)) << s.dump();
    s.settle(50ms);
    const TextScreen selection = modelAfter({plainKey('q'), plainKey('m')}, files);
    EXPECT_TRUE(terminalShows(s, selection, 1, 25, Glyphs::Unicode, rendition));
    if (rendition == Rendition::Monochrome) {
        // The selector block, reverse: the cells whose background is not the screen's.
        const int normalBackground = backgroundOf(selection.cell(1, 1).attribute);
        int blockCells = 0;
        for (int row = 1; row <= 25; ++row)
            for (int column = 1; column <= 80; ++column)
                if (backgroundOf(selection.cell(row, column).attribute) != normalBackground) {
                    ++blockCells;
                    EXPECT_TRUE(s.cell(row, column).reverse) << row << "," << column;
                } else {
                    EXPECT_FALSE(s.cell(row, column).reverse) << row << "," << column;
                }
        EXPECT_GT(blockCells, 20);
    }
}

std::vector<ColourCase> colourCases() {
    const TerminalKind xterm256 = EveryTerminal[0];
    std::vector<ColourCase> cases;
    for (char scheme = '0'; scheme <= '9'; ++scheme)
        cases.push_back({xterm256, scheme});
    for (const TerminalKind& kind : EveryTerminal)
        if (kind.rows == 25 && std::string_view(kind.name) != xterm256.name)
            for (char scheme : {'0', '1', '2', '9'})
                cases.push_back({kind, scheme});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Schemes, SchemeOn, ::testing::ValuesIn(colourCases()), [](const auto& info) {
    return std::string(info.param.terminal.name) + "Scheme" + info.param.scheme;
});

// NO_COLOR set and not empty: the roles as on a terminal without colours,
// though the terminal has 256; set but empty, it counts as unset.
TEST(ColoursE2e, NoColourShowsTheRolesByAttributes) {
    for (const auto& [value, shownAs] : {std::pair{"1", Rendition::Monochrome}, std::pair{"", Rendition::Nearest256}}) {
        SCOPED_TRACE(value);
        const Rendition rendition = shownAs; // a lambda cannot take a structured binding
        SessionOptions options;
        options.environment = {{"NO_COLOR", value}};
        PtySession s(options);
        s.start();
        ASSERT_TRUE(s.waitForRow(24, Row24)) << s.dump();
        EXPECT_TRUE(s.waitUntil([&] { return bool(terminalShows(s, modelAfter({}), 1, 25, Glyphs::Unicode, rendition)); }))
            << terminalShows(s, modelAfter({}), 1, 25, Glyphs::Unicode, rendition).message();
        s.send("m");
        ASSERT_TRUE(s.waitForText(ManualTitle)) << s.dump();
        const TextScreen selection = modelAfter({plainKey('m')});
        EXPECT_TRUE(s.waitUntil([&] { return bool(terminalShows(s, selection, 1, 25, Glyphs::Unicode, rendition)); }))
            << terminalShows(s, selection, 1, 25, Glyphs::Unicode, rendition).message();
    }
}

// The PC's sixteen colours and their nearest entries of the 256-colour
// palette, worked out by hand from the PC's RGB values.
TEST(ColoursE2e, ThePcColoursHaveTheirNearestPaletteEntries) {
    const int expected[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
    for (int pc = 0; pc < 16; ++pc)
        EXPECT_EQ(paletteEntryOf(pc), expected[pc]) << "PC colour " << pc;
}

} // namespace
} // namespace qx::e2e
