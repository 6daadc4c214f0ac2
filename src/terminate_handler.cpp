// The handler of std::terminate for a program that carries its own copy of
// the C++ runtime. The runtime's own handler names the type of an uncaught
// exception and brings the whole symbol demangler with it (some 40 KB of a
// 200 KB program, all of it paged in at every start). Here every exception
// is caught in main, so terminate can only come from a broken noexcept or a
// throw during unwinding: the program's own end for that does (main sets it
// as the handler in every build; this is the one the runtime starts with).
#include "internal_error.h"

namespace __gnu_cxx {

void __verbose_terminate_handler() { qx::endWithInternalError(); }

} // namespace __gnu_cxx
