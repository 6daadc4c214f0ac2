// What the printing tests on the real program share: a chapter long enough
// that its printout takes a while, and the rows that show a printout runs.
#pragma once

#include "platform/terminal/cp437.h"
#include "pty_session.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qx::e2e {

inline constexpr std::string_view EscLine = "Press the Esc key to cancel printing any time.";
inline constexpr std::string_view HelpRow21End = "keys to select a chapter for display or print";

// 299 full lines: about 24 KB printed, so that a few of them outgrow a pipe.
inline std::string longChapter(int chapter) {
    std::string file;
    for (int n = 1; n <= 299; ++n) {
        if ((n - 1) % 22 == 0)
            file += "QUORVEX 3.00 USER MANUAL    Appendix " + std::to_string(chapter) + "\r\n";
        std::string line = "Line " + std::to_string(n) + " of a long appendix ";
        line.resize(79, '-');
        file += line + "\r\n";
    }
    return file;
}

// Chapter files by name, and their bytes.
using ChapterFiles = std::vector<std::pair<std::string, std::string>>;

// Writes the files into the program's directory, starts it and opens the manual.
inline void openManual(PtySession& s, const ChapterFiles& files) {
    for (const auto& [name, bytes] : files)
        s.writeFile(name, bytes);
    s.start();
    ASSERT_TRUE(s.waitForText("Chapter 7 explains"));
    s.send("m");
    ASSERT_TRUE(s.waitForText("USER MANUAL DISPLAY SCREEN"));
}

// Runs a print action with "no pause" and waits until the help area is back.
inline void printWith(PtySession& s, std::string_view action) {
    s.send(action);
    ASSERT_TRUE(s.waitForText("Do you wish to pause between pages")) << s.dump();
    s.send("n");
    ASSERT_TRUE(s.waitUntil([&] { return s.rowText(21).find(HelpRow21End) != std::string::npos; }))
        << s.dump();
    s.settle(100ms);
}

// A printout of PC characters as the UTF-8 text that a file or a spooler
// gets under a UTF-8 locale, its line ends and form feeds kept (the chapters
// of these tests hold no other control code).
inline std::string asUtf8(std::string_view printout) {
    std::string text;
    for (char byte : printout) {
        if (byte == '\r' || byte == '\n' || byte == '\f') {
            text += byte;
            continue;
        }
        const Glyph glyph = utf8Glyph(cp437ToUnicode(static_cast<unsigned char>(byte)));
        text.append(glyph.bytes.data(), glyph.length);
    }
    return text;
}

} // namespace qx::e2e
