/*
 * Fills two process-wide results on first request: a table of kernel functions and the winmm entry
 * point for MCI commands. Each has a build guard of its own, so asking for the table does not
 * touch winmm. An accessor hands out its result only when its guard reports success. A separate
 * atomic flag tells other threads of a failed winmm lookup without making them start one.
 */
#include "windows/mod_system_functions.h"

#include <atomic>

#include "support/build_once.h"
#include "win32/function_lookup.h"
#include "win32/loaded_modules.h"

namespace zarvo::soundtrack {

namespace {

constinit BuildOnce g_build;
constinit ModSystemFunctions g_table{};
constinit BuildOnce g_mci_build;
constinit MciSendString g_mci = nullptr;
constinit std::atomic<bool> g_mci_missing{false};

template <typename Fn>
void take_kernel(Fn& entry, StringView name) {
    take_function(entry, find_kernel_function(name));
}

constexpr ModuleName kWinmm[] = {{"winmm.dll", u"winmm.dll"}};

bool build(ModSystemFunctions& table) {
    take_kernel(table.find_first_file, "FindFirstFileW");
    take_kernel(table.find_next_file, "FindNextFileW");
    take_kernel(table.find_close, "FindClose");
    take_kernel(table.create_directory, "CreateDirectoryW");
    take_kernel(table.get_file_attributes, "GetFileAttributesW");
    take_kernel(table.get_current_directory, "GetCurrentDirectoryW");
    take_kernel(table.get_environment_variable, "GetEnvironmentVariableW");
    take_kernel(table.get_module_file_name, "GetModuleFileNameW");
    take_kernel(table.create_thread, "CreateThread");
    take_kernel(table.create_event, "CreateEventW");
    take_kernel(table.set_event, "SetEvent");
    take_kernel(table.wait_for_single_object, "WaitForSingleObject");
    take_kernel(table.close_handle, "CloseHandle");
    return table.find_first_file != nullptr && table.find_next_file != nullptr && table.find_close != nullptr;
}

}  // namespace

ModSystemFunctions const* mod_system_functions() {
    bool ready = g_build.ensure([] {
        // Filled as a local and copied only on success, so g_table stays all null when a search
        // function is missing.
        ModSystemFunctions table{};
        if (!build(table)) return false;
        g_table = table;
        return true;
    });
    return ready ? &g_table : nullptr;
}

MciSendString mci_send_string() {
    bool found = g_mci_build.ensure([] {
        // A winmm already in the process is used as it is; only otherwise is it loaded.
        MciSendString function = nullptr;
        take_function(function, find_or_load_export(kWinmm, "mciSendStringW"));
        g_mci = function;
        // Set inside the guarded lookup, after the search has failed; the release store pairs with
        // the acquire load in mci_known_missing.
        if (function == nullptr) g_mci_missing.store(true, std::memory_order_release);
        return function != nullptr;
    });
    return found ? g_mci : nullptr;
}

// Reads the flag alone and does not enter the guard, so it cannot be held up while another thread
// is loading winmm.
bool mci_known_missing() { return g_mci_missing.load(std::memory_order_acquire); }

}  // namespace zarvo::soundtrack
