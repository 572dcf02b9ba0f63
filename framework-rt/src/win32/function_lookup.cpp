/*
 * Searches the modules that are already mapped before loading any, so a lookup that succeeds in
 * the first pass never calls LoadLibraryW and adds nothing to the process.
 */
#include "win32/function_lookup.h"

#include "link/host_link.h"
#include "win32/loaded_modules.h"

namespace zarvo {

namespace {
using LoadLibraryFn = void*(ZARVO_WINAPI*)(Char16 const* name);
}  // namespace

Optional<uptr> find_or_load_export(std::span<ModuleName const> modules, StringView function) {
    for (ModuleName const& module : modules)
        if (Optional<uptr> base = find_loaded_module(module.name))
            if (Optional<uptr> found = find_export(*base, function)) return found;
    LoadLibraryFn load_library = nullptr;
    if (!take_function(load_library, find_kernel_function("LoadLibraryW"))) return none;
    for (ModuleName const& module : modules) {
        void* base = load_library(module.wide);
        if (base == nullptr) continue;
        // The load reference is not released here, which keeps the returned address valid.
        if (Optional<uptr> found = find_export(reinterpret_cast<uptr>(base), function)) return found;
    }
    return none;
}

}  // namespace zarvo
