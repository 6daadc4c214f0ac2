// The program state the console kit's tests start from.
#pragma once

#include "fake_platform.h"
#include "frame/frame.h"

namespace qx::testing {

// A program state with scheme 2 (white on blue, yellow keys) and an empty screen.
struct Console : ProgramHarness {
    Console() { applyDisplayScheme(app, '2'); }
    TextScreen& screen() { return fake.screen; }
};

} // namespace qx::testing
