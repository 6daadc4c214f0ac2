// A faked system date for the real program: libfaketime fakes only the date
// it reads, so these sessions also run it unprivileged (where root would run
// it), so that it can never set this machine's clock.
#pragma once

#include "pty_session.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace qx::e2e {

// Where the faketime package puts its library, by distribution and
// architecture; empty when it is not installed.
inline std::string fakeTimeLibrary() {
    for (const char* candidate : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                                  "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                                  "/usr/lib/faketime/libfaketime.so.1",
                                  "/usr/lib64/faketime/libfaketime.so.1"})
        if (std::filesystem::exists(candidate))
            return candidate;
    return {};
}

inline SessionOptions underFakeDate(std::string_view when, SessionOptions options = {}) {
    options.unprivileged = true;
    std::string fakeTime = "@";
    fakeTime.append(when);
    options.environment.insert(options.environment.end(),
                               {{"LD_PRELOAD", fakeTimeLibrary()},
                                {"FAKETIME", std::move(fakeTime)},
                                {"FAKETIME_DONT_RESET", "1"}});
    return options;
}

// A date after the release and before the last plausible one: Enter goes
// straight to the Master Menu.
inline constexpr std::string_view PlausibleDate = "1993-07-22 09:30:00";

} // namespace qx::e2e
