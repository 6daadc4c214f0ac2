// The end of the program by std::terminate (a broken noexcept, a throw
// during unwinding): every other exception is caught in main.
#pragma once

namespace qx {

// Gives the terminal back first, then says so in one line on standard
// error, and aborts. Written after the screen is cleared, the line stays.
[[noreturn]] void endWithInternalError() noexcept;

} // namespace qx
