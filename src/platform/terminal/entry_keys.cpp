// The terminfo entry's key strings as keys of the decoder: which capability
// is which PC key, and which strings are kept (those that no plain key sends
// on its own). The decoder tries these before the common forms.
#include "platform/terminal/key_decoder.h"

#include <string_view>

namespace qx {

namespace {

// What each capability of the entry is to the PC; every other key string of
// the entry is a key the screens do not know.
struct NamedKey {
    std::string_view capability;
    KeyCode key;
};
constexpr NamedKey NamedKeys[] = {
    {"kbs", plainKey(keys::Backspace)},
    {"kent", plainKey(keys::Enter)},
    {"kcuu1", extendedKey(keys::Up)},
    {"kcud1", extendedKey(keys::Down)},
    {"kcub1", extendedKey(scan_code::Left)},
    {"kcuf1", extendedKey(scan_code::Right)},
    {"khome", extendedKey(keys::Home)},
    {"kend", extendedKey(keys::End)},
    {"kpp", extendedKey(keys::PageUp)},
    {"knp", extendedKey(keys::PageDown)},
    {"kich1", extendedKey(scan_code::Insert)},
    {"kdch1", extendedKey(scan_code::Delete)},
    {"kcbt", extendedKey(scan_code::ShiftTab)},
    {"kf1", extendedKey(keys::F1)},
    {"kf2", extendedKey(keys::F1 + 1)},
    {"kf3", extendedKey(keys::F1 + 2)},
    {"kf4", extendedKey(keys::F1 + 3)},
    {"kf5", extendedKey(keys::F1 + 4)},
    {"kf6", extendedKey(keys::F1 + 5)},
    {"kf7", extendedKey(keys::F1 + 6)},
    {"kf8", extendedKey(keys::F1 + 7)},
    {"kf9", extendedKey(keys::F1 + 8)},
    {"kf10", extendedKey(keys::F1 + 9)},
    {"kf11", extendedKey(scan_code::F11)},
    {"kf12", extendedKey(scan_code::F12)},
    // The keypad's corners and centre in application mode: digits as typed,
    // as in the common SS3 forms.
    {"ka1", plainKey('7')},
    {"ka3", plainKey('9')},
    {"kb2", plainKey('5')},
    {"kc1", plainKey('1')},
    {"kc3", plainKey('3')},
};

// Kept from the entry: a string that no plain key sends on its own. A
// printable byte begins some (the Hazeltines' cursor keys are "~" and a
// control byte): that byte typed alone waits the Esc delay, then is itself.
bool leavesPlainKeysAlone(std::string_view bytes) {
    if (bytes.empty())
        return false;
    if (bytes.size() > 1)
        return true;
    const unsigned char first = static_cast<unsigned char>(bytes[0]);
    const bool plain = (first >= 0x20 && first < 0x7F) || first == keys::Backspace ||
                       first == 127 || first == keys::Enter || first == keys::Esc;
    return !plain;
}

} // namespace

std::vector<EntryKey> entryKeysOf(const std::vector<std::pair<std::string, std::string>>& named) {
    std::vector<EntryKey> result;
    auto add = [&result](const std::string& bytes, KeyCode key) {
        if (!leavesPlainKeysAlone(bytes))
            return;
        for (const EntryKey& known : result)
            if (known.bytes == bytes)
                return;
        result.push_back({bytes, key});
    };
    // A name is in the entry once at most.
    for (const NamedKey& wanted : NamedKeys)
        for (const auto& [capability, bytes] : named)
            if (capability == wanted.capability) {
                add(bytes, wanted.key);
                break;
            }
    // The mouse's prefix is not a key: its report is not asked for, and an
    // SGR report begins like a CSI sequence, which is swallowed whole.
    for (const auto& [capability, bytes] : named)
        if (capability.size() > 1 && capability[0] == 'k' && capability != "kmous")
            add(bytes, extendedKey(scan_code::OtherKey));
    return result;
}

} // namespace qx
