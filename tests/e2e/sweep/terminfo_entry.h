// What the terminfo sweep reads of an entry before it walks the program on it.
#pragma once

#include "model_compare.h"

#include "platform/terminal/terminfo.h"

#include <string>
#include <utility>
#include <vector>

namespace qx::e2e {

// How an entry shows the selector block: its colours, an attribute (reverse
// video or standout), or marks beside its ends.
enum class Selector { ByColour, ByAttribute, ByMarks };

// What the sweep needs to know of an entry, read before any walk starts
// (reading an entry and expanding its strings use libtinfo's global state).
struct Entry {
    std::string name;
    TerminalRefusal refusal = TerminalRefusal::None;
    bool rendered = false;
    Rendition rendition = Rendition::PcColours;
    // Each string that turns something on, and what turns it off.
    std::vector<std::pair<std::string, std::string>> onOff;
    // The keypad's strings as xterm's, which the end's check of the keypad reads.
    bool keypadAsXterm = true;
    Selector selector = Selector::ByColour;
};

// Reads the entry of that name, with TERM set to it.
Entry readEntry(const std::string& name);

} // namespace qx::e2e
