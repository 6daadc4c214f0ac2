// The machine's clock: today's local date.
#pragma once

#include "platform/platform.h"

namespace qx {

class SystemClock : public Clock {
  public:
    CalendarDate today() override;
    void setDate(const CalendarDate& date, ErrorLocation where) override;
};

} // namespace qx
