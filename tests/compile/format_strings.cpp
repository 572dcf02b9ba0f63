// Compiled once per CASE by format_strings.cmake: case 0 must build, every
// other case must fail to build with the error its table row names.
#include "error/error.h"
#include "support/format.h"

using namespace zarvo;

void use(StringBuilder& out, StringView name, u32 address, Error const& error) {
#if CASE == 0
    format_into(out, "{} at {:#010x}: {:>12}", name, address, error);
    (void)format("{{{}}}", true);
#elif CASE == 1
    format_into(out, "{} at {:#010x}: {}", name, address);
#elif CASE == 2
    format_into(out, "{} at {:#010x}", name, address, error);
#elif CASE == 3
    format_into(out, "{:#x}", name);
#elif CASE == 4
    format_into(out, "{:%}", address);
#elif CASE == 5
    format_into(out, "{1}", address);
#elif CASE == 6
    format_into(out, "at {", address);
#elif CASE == 7
    format_into(out, "} {}", address);
#endif
    (void)out, (void)name, (void)address, (void)error;
}
