// The handler of std::terminate for a program that carries its own copy of
// the C++ runtime. The runtime's own handler names the type of an uncaught
// exception and brings the whole symbol demangler with it (some 40 KB of a
// 200 KB program, all of it paged in at every start). Here every exception
// is caught in main, so terminate can only come from a broken noexcept or a
// throw during unwinding: one line and an abort do. It is the handler
// until main sets qxstart's own (internal_error.cpp, which gives the
// terminal back before its line), and the stand-in Master Menu's for good.
#include <cstdlib>
#include <unistd.h>

namespace __gnu_cxx {

void __verbose_terminate_handler() {
    constexpr char Message[] = "qxstart: internal error: terminate called\n";
    [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, Message, sizeof Message - 1);
    std::abort();
}

} // namespace __gnu_cxx
