// What the end-to-end tests wait for on the program's screens, and the
// setup record they give it.
#pragma once

#include <string>
#include <string_view>

namespace qx::e2e {

// The last row of the start screen, there once it is drawn whole.
inline constexpr std::string_view Row24 =
    "Chapter 7 explains how to print the manual; Appendix C has product information.";
inline constexpr std::string_view ManualTitle = "USER MANUAL DISPLAY SCREEN";
inline constexpr std::string_view WrongKey = "Wrong key pressed, try again.";

// A valid setup record in a display scheme, its stored date 1 January 1980.
inline std::string setupRecord(char schemeDigit) {
    std::string record(232, ' ');
    record.replace(0, 4, "QXS3");
    record.replace(10, 4, std::string("\x00\x61\x6A\x90", 4));
    record[14] = 'A';
    record[18] = schemeDigit;
    record[20] = 'M';
    return record;
}

} // namespace qx::e2e
