// Compares what the terminal shows with the program's screen model, as the
// same keys leave it when the program runs on the fake platform.
#pragma once

#include "pty_session.h"

#include "fake_platform.h"
#include "platform/text_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qx::e2e {

// The model at the program's last wait for a key, after these keys, with
// these files in the working directory.
TextScreen modelAfter(const std::vector<KeyCode>& keys,
                      const std::vector<std::pair<std::string, std::string>>& files = {});

// How the terminal may show a byte of the model.
enum class Glyphs { Unicode, AsciiStandIns };

// How the terminal may show the model's colours.
enum class Rendition {
    PcColours,   // any palette form of the PC colour (bright as bold on eight colours)
    Nearest256,  // exactly the palette entry nearest to the PC colour (16-255)
    OwnPalette,  // the terminal's own palette: entries 0-15, the background 0-7
    // No colours: normal text plain, other backgrounds reverse, other
    // foregrounds bold, blinking kept. Normal is the model's commonest attribute.
    Monochrome,
    TextOnly,    // the glyphs alone: a terminal that cannot show the colours, or RGB ones
    // The glyphs, and each block (cells in another background than the
    // normal text's) marked by a ">" on a blank at or before its start and a
    // "<" on a blank at or after its end: a terminal with no attribute at all.
    MarkedBlocks,
};

// Every cell of rows first..last: the glyph of its byte, its colours as the
// rendition says and its blinking.
::testing::AssertionResult terminalShows(const PtySession& session, const TextScreen& model,
                                         int firstRow = 1, int lastRow = ScreenRows,
                                         Glyphs glyphs = Glyphs::Unicode,
                                         Rendition rendition = Rendition::PcColours);

// Every cell outside the program's 80 x 25 is blank (on a larger terminal).
::testing::AssertionResult blankBeyondTheScreen(const PtySession& session);

} // namespace qx::e2e
