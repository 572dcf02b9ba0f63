/*
 * Looks up the Windows functions the mod needs by name at run time and hands them out as one
 * shared table. The lookups fill a local table, which is copied to the shared one only if the
 * required entries were found; otherwise callers get null.
 */
#include "audio_backend/mod_system_functions.h"

#include "support/build_once.h"
#include "win32/loaded_modules.h"

namespace zarvo::soundtrack {

namespace {

constinit BuildOnce g_build;
constinit ModSystemFunctions g_table{};

using LoadLibraryFn = void*(ZARVO_WINAPI*)(Char16 const* name);

template <typename Fn>
void take_kernel(Fn& entry, StringView name) {
    // A function that was not found becomes a null entry, which users of the table have to check
    // for before calling.
    entry = reinterpret_cast<Fn>(find_kernel_function(name).value_or(0));
}

// A winmm already in the process is used as it is; only otherwise is it
// loaded, and then its export read from the module we got back.
uptr find_mci_send_string() {
    Optional<uptr> winmm = find_loaded_module("winmm.dll");
    if (!winmm) {
        Optional<uptr> load_library = find_kernel_function("LoadLibraryW");
        if (!load_library) return 0;
        void* loaded = reinterpret_cast<LoadLibraryFn>(*load_library)(u"winmm.dll");
        if (loaded == nullptr) return 0;
        // A module handle is the module's base address, so it can stand in for the address that
        // the search for a loaded module gives.
        winmm = reinterpret_cast<uptr>(loaded);
    }
    return find_export(*winmm, "mciSendStringW").value_or(0);
}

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
    table.mci_send_string = reinterpret_cast<decltype(table.mci_send_string)>(find_mci_send_string());
    // Only the three file search functions are required. Without winmm, for example, the table is
    // still handed out with a null mci_send_string, and the audio backend then reports itself as
    // unavailable.
    return table.find_first_file != nullptr && table.find_next_file != nullptr && table.find_close != nullptr;
}

}  // namespace

ModSystemFunctions const* mod_system_functions() {
    bool ready = g_build.ensure([] {
        ModSystemFunctions table{};
        if (!build(table)) return false;
        g_table = table;
        return true;
    });
    return ready ? &g_table : nullptr;
}

}  // namespace zarvo::soundtrack
