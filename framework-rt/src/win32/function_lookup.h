// The steps every table of Windows functions found at run time shares:
// filling a named entry from a lookup, and finding an export in a module
// that may have to be loaded first.
#pragma once

#include <span>

#include "support/optional.h"
#include "support/string_view.h"

namespace zarvo {

// Sets `entry` to the function found, or to null; tells whether one was found.
template <typename Fn>
bool take_function(Fn& entry, Optional<uptr> found) {
    entry = found ? reinterpret_cast<Fn>(*found) : nullptr;
    return found.has_value();
}

// A module's name as the loader list holds it and as LoadLibraryW takes it.
struct ModuleName {
    StringView name;
    char16_t const* wide;
};

// The export from the first of `modules` already loaded that has it. Only
// when none does is each loaded in turn (LoadLibraryW) until one has it.
Optional<uptr> find_or_load_export(std::span<ModuleName const> modules, StringView function);

}  // namespace zarvo
