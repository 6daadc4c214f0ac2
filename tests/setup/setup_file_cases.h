// The setup file's alerts and prompts, a valid record, and the watch on the
// first prompt, for the tests of its read and of its write.
#pragma once

#include "fake_platform.h"
#include "screen_assertions.h"
#include "state/setup_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

namespace qx::testing {

inline constexpr std::string_view Name = "QXSETUP3.CTL";
inline constexpr std::string_view DefectiveAlert = "File QXSETUP3.CTL missing or defective.";
inline constexpr std::string_view WrongDiskAlert = "Wrong disk in drive, or missing file.";
inline constexpr std::string_view NotReadyAlert = "Disk drive not ready.";
inline constexpr std::string_view ProtectedAlert = "Disk write protected-don't use original!";
inline constexpr std::string_view DisketteRow = "Insert PROGRAM diskette and close the door or latch.";
inline constexpr std::string_view ContinueRow = "Press Enter to continue, or Esc to return to DOS.";

// A valid record whose bytes for the other programs are all different.
inline std::string validRecord() {
    std::string bytes(SetupRecordLength, ' ');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + 3);
    bytes.replace(0, 4, "QXS3");
    bytes[setup_field::StatusLetter] = 'A';
    return bytes;
}

// A valid record with another status letter.
inline std::string withLetter(char letter) {
    std::string bytes = validRecord();
    bytes[setup_field::StatusLetter] = letter;
    return bytes;
}

inline const std::string Tail = "bytes of the other programs beyond the record";

enum class Prompt { Diskette, Continue };

// What the user saw at the first prompt.
struct Seen {
    std::string alert;
    std::string row23;
    std::string row24;
};

inline void expectPrompt(const Seen& seen, std::string_view alert, Prompt prompt, const char* name) {
    EXPECT_EQ(seen.alert, alert) << name;
    EXPECT_EQ(seen.row23, prompt == Prompt::Diskette ? DisketteRow : "") << name;
    EXPECT_EQ(seen.row24, ContinueRow) << name;
}

inline void watchFirstPrompt(ProgramHarness& h, Seen& seen, const std::function<void()>& atPrompt = {}) {
    h.fake.keyboard.beforeWait = [&h, &seen, atPrompt] {
        if (h.fake.keyboard.waits() != 1)
            return;
        seen = {rowOf(h.fake.screen, 25), rowOf(h.fake.screen, 23), rowOf(h.fake.screen, 24)};
        if (atPrompt)
            atPrompt();
    };
}

} // namespace qx::testing
