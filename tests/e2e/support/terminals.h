// The terminals the program is checked on, and how each shows its colours.
#pragma once

#include "model_compare.h"
#include "pty_session.h"

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>

namespace qx::e2e {

struct TerminalKind {
    const char* name; // for the test's name
    const char* term;
    Rendition rendition;
    int rows = 25;
    int columns = 80;
};

inline void PrintTo(const TerminalKind& kind, std::ostream* out) { *out << kind.name; }

inline SessionOptions optionsFor(const TerminalKind& kind) {
    SessionOptions options = terminalOf(kind.term);
    options.rows = kind.rows;
    options.columns = kind.columns;
    return options;
}

// Not every system has an entry for xterm with sixteen colours: the session
// gets its own, in the terminfo folder of its HOME. Call before start().
inline void prepareTerminal(const PtySession& s, const TerminalKind& kind) {
    if (std::string(kind.term) != "xterm-16color")
        return;
    const auto source = s.sideDirectory() / "sixteen.ti";
    std::ofstream(source) << "xterm-16color|xterm with sixteen colours,\n"
                             "\tcolors#16, pairs#256,\n"
                             "\tsetaf=\\E[%?%p1%{8}%<%t3%p1%d%e9%p1%{8}%-%d%;m,\n"
                             "\tsetab=\\E[%?%p1%{8}%<%t4%p1%d%e10%p1%{8}%-%d%;m,\n"
                             "\tuse=xterm,\n";
    const std::string command = "tic -o '" + (s.sideDirectory() / ".terminfo").string() + "' '" +
                                source.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("tic could not compile the sixteen-colour entry");
}

// Every terminal the screens are checked on.
inline constexpr TerminalKind EveryTerminal[] = {
    {"xterm256", "xterm-256color", Rendition::Nearest256},
    {"xterm", "xterm", Rendition::OwnPalette},
    {"xterm16", "xterm-16color", Rendition::OwnPalette},
    {"screen256", "screen-256color", Rendition::Nearest256},
    {"screen", "screen", Rendition::OwnPalette},
    {"tmux256", "tmux-256color", Rendition::Nearest256},
    {"tmux", "tmux", Rendition::OwnPalette},
    {"linux", "linux", Rendition::OwnPalette},
    {"vt100", "vt100", Rendition::Monochrome},
    {"large200x60", "xterm-256color", Rendition::Nearest256, 60, 200},
};

} // namespace qx::e2e
