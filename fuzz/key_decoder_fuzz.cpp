// Feeds arbitrary bytes to the key decoder as they might arrive from the
// terminal, cut into pieces at points taken from the input, and checks that
// every call takes what it says it takes and that the keys are the same
// whatever the cuts. The Esc delay never passes between two pieces (that
// may change the keys, by design); it passes once, at the end.
#include "platform/terminal/key_decoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace qx;

void check(bool condition) {
    if (!condition)
        std::abort();
}

// Decodes what the buffer holds; an incomplete sequence stays in it unless
// the Esc delay has passed.
void decodeWaiting(std::string& buffer, InputState state, const KeyTable& table,
                   std::vector<KeyCode>& keys) {
    std::size_t next = 0;
    while (next < buffer.size()) {
        DecodedKey decoded = decodeKey(std::string_view(buffer).substr(next), state, table);
        check(decoded.consumed <= buffer.size() - next);
        if (decoded.consumed == 0) {
            check(state == InputState::MayContinue); // after the delay, nothing may wait
            break;
        }
        if (decoded.key != NoKeyCode)
            keys.push_back(decoded.key);
        next += decoded.consumed;
    }
    buffer.erase(0, next);
}

// Key strings of the kinds terminfo entries have: Esc and a letter (VT52),
// control bytes (ADM-3A, Wyse), a printable lead-in (Hazeltine) and CSI forms
// that shadow the common ones (SCO).
KeyTable entryTable() {
    KeyTable table;
    table.entryKeys = entryKeysOf({{"kcuu1", "\x1b" "A"}, {"kcud1", "\n"},      {"kcuf1", "\x0c"},
                                   {"kf1", "\x01@\r"},    {"khome", "~\x12"},   {"kpp", "~\x0c"},
                                   {"kf4", "\x1b[P"},     {"ka1", "\x1b?q"},    {"kf30", "\x1b\x1b"}});
    return table;
}

KeyTable singleByte(KeyTable table) {
    table.encoding = InputEncoding::SingleByte;
    return table;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (size < 2)
        return 0;
    // The first byte: the encoding and whether the entry names keys, the
    // number of cut points; the next ones the cut points; the rest is what the
    // terminal sends.
    static const KeyTable tables[] = {KeyTable{}, singleByte(KeyTable{}),
                                      entryTable(), singleByte(entryTable())};
    const KeyTable& table = tables[data[0] & 3];
    std::size_t cuts = std::min<std::size_t>(data[0] >> 2, size - 1);
    const unsigned char* cutBytes = data + 1;
    std::string_view bytes(reinterpret_cast<const char*>(data + 1 + cuts), size - 1 - cuts);

    static std::vector<KeyCode> whole, pieces;
    static std::string buffer;
    whole.clear();
    pieces.clear();

    buffer.assign(bytes);
    decodeWaiting(buffer, InputState::MayContinue, table, whole);
    decodeWaiting(buffer, InputState::Paused, table, whole);
    check(buffer.empty());

    buffer.clear();
    std::size_t from = 0;
    for (std::size_t i = 0; i <= cuts && from <= bytes.size(); ++i) {
        std::size_t length = i < cuts ? cutBytes[i] % 8 : bytes.size() - from;
        length = std::min(length, bytes.size() - from);
        buffer.append(bytes.substr(from, length));
        from += length;
        decodeWaiting(buffer, InputState::MayContinue, table, pieces);
    }
    decodeWaiting(buffer, InputState::Paused, table, pieces);
    check(buffer.empty());
    check(pieces == whole);
    return 0;
}
