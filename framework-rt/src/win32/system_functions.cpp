#include "win32/system_functions.h"

#include "support/build_once.h"
#include "win32/loaded_modules.h"

namespace zarvo {

namespace {

constinit BuildOnce g_build;
constinit SystemFunctions g_table{};

constexpr StringView kKernelNames[] = {
    "VirtualAlloc",      "VirtualFree",         "VirtualProtect",         "FlushInstructionCache",
    "GetCurrentProcess", "GetCurrentProcessId", "GetEnvironmentVariableW",
};
constexpr StringView kUserNames[] = {
    "GetAsyncKeyState",  "GetForegroundWindow", "GetWindowThreadProcessId",
    "GetWindowLongPtrW", "SetWindowLongPtrW",   "CallWindowProcW",
};
static_assert(sizeof(SystemFunctions) == sizeof(kKernelNames) / sizeof(StringView) * sizeof(void*) + sizeof(kUserNames) / sizeof(StringView) * sizeof(void*));

bool resolve(SystemFunctions& table) {
    Optional<uptr> user32 = find_loaded_module("user32.dll");
    if (!user32) return false;
    // The table's slots are its functions in declared order.
    auto* slots = reinterpret_cast<uptr*>(&table);
    usize slot = 0;
    for (StringView name : kKernelNames) {
        Optional<uptr> found = find_kernel_function(name);
        if (!found) return false;
        slots[slot++] = *found;
    }
    for (StringView name : kUserNames) {
        Optional<uptr> found = find_export(*user32, name);
        if (!found) return false;
        slots[slot++] = *found;
    }
    return true;
}

}  // namespace

SystemFunctions const* system_functions() {
    bool ready = g_build.ensure([] {
        SystemFunctions table{};
        if (!resolve(table)) return false;
        g_table = table;
        return true;
    });
    return ready ? &g_table : nullptr;
}

}  // namespace zarvo
