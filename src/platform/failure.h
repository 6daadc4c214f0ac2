// The one failure type of the program.
//
// A platform operation that fails throws Failure with the code that classifies
// the failure and the location number that its caller passed in. The activity
// that expects some codes catches Failure, handles those and rethrows the rest;
// whatever nobody handles reaches the run-time error report.
#pragma once

#include <cstdint>

namespace qx {

enum class ErrorCode : std::int16_t {
    // Codes of their own for failures that no activity handles.
    IllegalFunctionCall = 5, // an invalid argument to a system operation
    OutOfMemory = 7,
    InternalError = 51,
    BadFileMode = 54,
    DeviceIoError = 57,
    BadFileName = 64,
    PathFileAccessError = 75, // a directory where a file was expected, a file that cannot run
    PathNotFound = 76,
    // The codes that activities test for.
    DeviceTimeout = 24,
    DeviceFault = 25,
    OutOfPaper = 27,
    FileNotFound = 53,
    DiskFull = 61,
    TooManyFiles = 67,
    PermissionDenied = 70,
    DiskNotReady = 71,
};

// Names the place in the program where an operation failed: at most six digits.
// Numbering: subsystem folder × 10000 + file × 100 + call site, so 10301 is
// frame (1), its third file, the first site that can fail there.
// A number stays with its call site when the file moves (the clock's 40101
// is in state/), so that a number reported once keeps its meaning.
using ErrorLocation = std::int32_t;

struct Failure {
    ErrorCode code;
    ErrorLocation location;
};

constexpr int codeNumber(ErrorCode code) { return static_cast<int>(code); }

} // namespace qx
