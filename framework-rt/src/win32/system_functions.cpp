#include "win32/system_functions.h"

#include <atomic>

#include "win32/loaded_modules.h"

namespace zarvo {

namespace {

enum : u8 { kNotTried = 0, kResolving = 1, kReady = 2, kFailed = 3 };

constinit std::atomic<u8> g_state{kNotTried};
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
    u8 state = g_state.load(std::memory_order_acquire);
    if (state == kNotTried) {
        u8 expected = kNotTried;
        if (g_state.compare_exchange_strong(expected, kResolving, std::memory_order_acq_rel)) {
            SystemFunctions table{};
            bool ok = resolve(table);
            if (ok) g_table = table;
            g_state.store(ok ? kReady : kFailed, std::memory_order_release);
        }
        state = g_state.load(std::memory_order_acquire);
    }
    while (state == kResolving) {
        __builtin_ia32_pause();
        state = g_state.load(std::memory_order_acquire);
    }
    return state == kReady ? &g_table : nullptr;
}

}  // namespace zarvo
