// The real machine, assembled: the terminal (screen, keyboard, speaker),
// the files of the current directory, the printer target, the system clock,
// the program starter and the notes for after the end.
#pragma once

#include "platform/platform.h"

#include <memory>

namespace qx {

class Terminal;

class RealPlatform {
  public:
    RealPlatform();
    ~RealPlatform();
    RealPlatform(const RealPlatform&) = delete;
    RealPlatform& operator=(const RealPlatform&) = delete;

    Platform& platform();
    Terminal& terminal();

  private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

} // namespace qx
