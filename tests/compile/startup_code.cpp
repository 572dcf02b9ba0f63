// Compiled once per CASE for the module by startup_code.cmake, then given to
// the link step's object check: case 0 passes, the others are refused with
// the global named.
#include "zarvo.h"

namespace zarvo {
namespace {

#if CASE == 0
constinit u64 g_count = 0;  // no constructor to run
constexpr StringView kGreeting = "hello";
#elif CASE == 1
String g_greeting("hello");  // the String constructor would never run
// Constants and constant-initialized globals beside it are fine and must
// not be named with it.
constexpr u64 kChoices[] = {30, 60, 120};
constinit u64 g_picked = 0;
#elif CASE == 2
thread_local u64 g_calls = 0;
#endif

}  // namespace

void touch() {
#if CASE == 0
    log_line(kGreeting);
    ++g_count;
#elif CASE == 1
    log_line(g_greeting.view());
    g_picked = kChoices[g_picked % 3];
#elif CASE == 2
    ++g_calls;
#endif
}

}  // namespace zarvo
