// Finds what a module cannot have in the objects it is linked from: code the
// C++ runtime would run before or after everything else (constructor and
// destructor tables: .ctors, .dtors, .CRT$X*) and thread-local storage
// (.tls, or the emulated __emutls_v.* variables). A Zarvo module has no entry
// routine, so none of it would ever run: a global with a constructor stays
// zero, a thread_local never exists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zarvo::pe_exports {

struct StartupFault {
    std::string object;  // the object file
    std::string what;    // the global, demangled where it can be, and why it cannot be
};

// Every fault of one COFF object's bytes; a file that is not a COFF object
// for x64 gives none.
std::vector<StartupFault> startup_faults(std::string const& object, std::vector<std::uint8_t> const& bytes);

}  // namespace zarvo::pe_exports
