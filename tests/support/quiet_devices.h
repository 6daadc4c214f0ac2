// Devices for runs without a user: the fuzz targets and the benchmarks.
// Nothing beeps, prints or starts, the date is fixed, and the keyboard never
// has a key waiting and answers every wait with one fixed key (or stops the
// run when none is set: such a run must never wait).
#pragma once

#include "platform/platform.h"

#include <cstdlib>

namespace qx::quiet {

struct Keys : Keyboard {
    explicit Keys(KeyCode reply = NoKeyCode) : answer(reply) {}
    KeyCode waitingKey() override { return NoKeyCode; }
    KeyCode waitForKey() override {
        if (answer == NoKeyCode)
            std::abort();
        return answer;
    }
    KeyCode answer;
};

struct Silent : Speaker {
    void beep() override {}
};

struct NoPrinter : PrinterDevice {
    std::unique_ptr<PrinterChannel> open(std::string_view, ErrorLocation where) override {
        throw Failure{ErrorCode::DeviceFault, where};
    }
};

struct FixedClock : Clock {
    explicit FixedClock(CalendarDate fixed = {1993, 6, 15}) : date(fixed) {}
    CalendarDate today() override { return date; }
    void setDate(const CalendarDate&, ErrorLocation) override {}
    CalendarDate date;
};

struct NoPrograms : ProgramStarter {
    void checkStartable(std::string_view, ErrorLocation where) override {
        throw Failure{ErrorCode::FileNotFound, where};
    }
    void startInPlace(std::string_view, ErrorLocation where) override {
        throw Failure{ErrorCode::FileNotFound, where};
    }
};

} // namespace qx::quiet
