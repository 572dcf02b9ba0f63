/*
 * Fills one table of function pointers from modules the process has already loaded and hands out
 * its address, or null. The lookups run under a build-once guard and write to a local table, which
 * is copied to the shared one only when complete, so callers get the full set or nothing.
 */
#include "win32/system_functions.h"

#include "support/build_once.h"
#include "win32/function_lookup.h"
#include "win32/loaded_modules.h"

namespace zarvo {

namespace {

constinit BuildOnce g_build;
constinit SystemFunctions g_table{};

bool resolve(SystemFunctions& table) {
    Optional<uptr> user32 = find_loaded_module("user32.dll");
    // Fails the whole table, kernel entries included, when user32.dll is not loaded yet.
    if (!user32) return false;
    auto kernel = [](auto& entry, StringView name) { return take_function(entry, find_kernel_function(name)); };
    auto user = [&](auto& entry, StringView name) { return take_function(entry, find_export(*user32, name)); };
    return kernel(table.virtual_alloc, "VirtualAlloc") && kernel(table.virtual_free, "VirtualFree") &&
           kernel(table.virtual_protect, "VirtualProtect") &&
           kernel(table.flush_instruction_cache, "FlushInstructionCache") &&
           kernel(table.get_current_process, "GetCurrentProcess") &&
           kernel(table.get_current_process_id, "GetCurrentProcessId") &&
           kernel(table.get_environment_variable, "GetEnvironmentVariableW") &&
           user(table.get_async_key_state, "GetAsyncKeyState") &&
           user(table.get_foreground_window, "GetForegroundWindow") &&
           user(table.get_window_thread_process_id, "GetWindowThreadProcessId") &&
           user(table.get_window_long_ptr, "GetWindowLongPtrW") &&
           user(table.set_window_long_ptr, "SetWindowLongPtrW") && user(table.call_window_proc, "CallWindowProcW");
}

}  // namespace

SystemFunctions const* system_functions() {
    bool ready = g_build.ensure([] {
        SystemFunctions table{};
        if (!resolve(table)) return false;
        // A lookup that fails partway returns before this copy, so g_table keeps its null entries.
        g_table = table;
        return true;
    });
    return ready ? &g_table : nullptr;
}

}  // namespace zarvo
