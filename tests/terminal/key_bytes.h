// What the key tests share: the decoder's key for a key the program does
// not know, and the keys that a run of bytes decodes to.
#pragma once

#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qx {

inline constexpr KeyCode Other = extendedKey(scan_code::OtherKey);

// Decodes all the bytes as they would arrive in one read followed by a pause.
inline std::vector<KeyCode> decodeAll(std::string bytes, const KeyTable& table = {}) {
    std::vector<KeyCode> keys;
    while (!bytes.empty()) {
        DecodedKey decoded = decodeKey(bytes, InputState::MayContinue, table);
        if (decoded.consumed == 0)
            decoded = decodeKey(bytes, InputState::Paused, table);
        EXPECT_GT(decoded.consumed, 0u);
        if (decoded.consumed == 0)
            break;
        if (decoded.key != NoKeyCode)
            keys.push_back(decoded.key);
        bytes.erase(0, decoded.consumed);
    }
    return keys;
}

} // namespace qx
