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

// Every cell of rows first..last: the glyph of its byte, its colours (bright
// as bold where the terminal has only eight colours) and its blinking.
::testing::AssertionResult terminalShows(const PtySession& session, const TextScreen& model,
                                         int firstRow = 1, int lastRow = ScreenRows,
                                         Glyphs glyphs = Glyphs::Unicode);

} // namespace qx::e2e
