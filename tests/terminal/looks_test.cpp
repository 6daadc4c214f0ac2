// How the PC colours look at each colour depth: the roles by attributes
// without colours, the 256-colour palette, direct colour, bold for bright.
#include "platform/terminal/looks.h"

#include "presenter.h"

#include <gtest/gtest.h>

#include <string>

namespace qx {
namespace {

TEST(Looks, ATerminalWithoutColoursShowsTheRolesByAttributes) {
    TerminalCapabilities caps = xtermLike();
    caps.colours = 0;
    Presenter p(caps);
    struct Scheme {
        int normalForeground, normalBackground, blockForeground, blockBackground, highlight, message;
    };
    // Three of the display schemes: grey on black, black on grey, white on blue.
    for (Scheme s : {Scheme{7, 0, 0, 7, 15, 31}, Scheme{0, 7, 15, 3, 14, 20}, Scheme{15, 1, 0, 2, 14, 28}}) {
        SCOPED_TRACE(s.normalForeground * 10 + s.normalBackground);
        const Attribute normal = makeAttribute(s.normalForeground, s.normalBackground);
        auto flagsOf = [&](int foreground, int background) {
            return p.output.lookOf(makeAttribute(foreground, background), normal).flags;
        };
        EXPECT_EQ(flagsOf(s.normalForeground, s.normalBackground), 0);
        EXPECT_EQ(flagsOf(s.blockForeground, s.blockBackground), Look::Reverse);
        EXPECT_EQ(flagsOf(s.highlight, s.normalBackground), Look::Bold);
        EXPECT_EQ(flagsOf(s.message, s.normalBackground), Look::Bold | Look::Blink);
        // Blinking in the normal colours is an alert too: readable without the blink.
        EXPECT_EQ(flagsOf(s.normalForeground + 16, s.normalBackground), Look::Bold | Look::Blink);
    }
}

TEST(Looks, ThePcColoursComeFromTheNearestEntriesOfThe256ColourPalette) {
    // black, blue, green, cyan, red, magenta, brown, grey, then the bright ones
    const int expected[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
    for (int colour = 0; colour < 16; ++colour)
        EXPECT_EQ(nearestPaletteEntry(colour), expected[colour]) << colour;
}

TEST(Looks, ATerminalThatTakesAnyColourGetsThePcColoursExactly) {
    TerminalCapabilities caps = xtermLike();
    caps.colours = 0x1000000;
    // As a direct-colour entry has them: values below 8 are the terminal's own colours.
    caps.foreground = {"\x1b[%?%p1%{8}%<%t3%p1%d%e38:2::%p1%{65536}%/%d:%p1%{256}%/%{255}%&%d:%p1%{255}%&%d%;m"};
    caps.background = {"\x1b[%?%p1%{8}%<%t4%p1%d%e48:2::%p1%{65536}%/%d:%p1%{256}%/%{255}%&%d:%p1%{255}%&%d%;m"};
    Presenter p(caps);
    TextScreen model;
    model.clear();
    model.write("Grey");
    model.setColours(0, 7);
    model.write("Black");
    const std::string out = p.update(model);
    // Black in front and behind is the PC's black, never the terminal's colour 0.
    EXPECT_NE(out.find("\x1b[48:2::0:0:8m" + ScrolledAway + "\x1b[H\x1b[2J"), std::string::npos) << out;
    EXPECT_NE(out.find("\x1b[38:2::170:170:170mGrey"), std::string::npos) << out;
    EXPECT_NE(out.find("\x1b[38:2::0:0:8m\x1b[48:2::170:170:170mBlack"), std::string::npos) << out;
    EXPECT_EQ(out.find("\x1b[30m"), std::string::npos) << out;
    EXPECT_EQ(out.find("\x1b[40m"), std::string::npos) << out;
}

TEST(Looks, SixteenColourTerminalsShowTheBrightColoursBoldToo) {
    TerminalCapabilities caps = xtermLike();
    caps.colours = 16;
    Presenter p(caps);
    struct Case {
        int foreground, background;
        Look look;
    };
    // PC grey, white, light red and blue: ANSI order, bright ones + 8 and bold.
    for (Case c : {Case{7, 0, {7, 0, 0}}, Case{15, 0, {15, 0, Look::Bold}}, Case{12, 1, {9, 4, Look::Bold}},
                   Case{1, 7, {4, 7, 0}}}) {
        SCOPED_TRACE(c.foreground);
        EXPECT_EQ(p.output.lookOf(makeAttribute(c.foreground, c.background), makeAttribute(7, 0)), c.look);
    }
}

} // namespace
} // namespace qx
