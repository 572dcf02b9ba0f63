// The native host under a fuzz target: the module's heap and services from
// the fake host, and a broken invariant in the module as a crash libFuzzer
// keeps, with the module's last lines in front.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "link/host_link.h"
#include "testing/native_host/fake_host.h"

namespace zarvo::fuzz {

inline void ZARVO_WINAPI crash_on_abort() {
    for (auto const& line : testing::FakeHost::get().debug_lines()) std::fputs(line.c_str(), stderr);
    std::abort();
}
inline constinit AbortFn g_crash_on_abort = crash_on_abort;

inline void install_host() {
    testing::FakeHost::install();
    ZARVO_LINK.abort.cell = &g_crash_on_abort;
}

[[noreturn]] inline void broken(char const* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

}  // namespace zarvo::fuzz
