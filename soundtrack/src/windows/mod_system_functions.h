// The soundtrack mod's own table of Windows functions, found at run time
// (kernelbase.dll, then kernel32.dll). Built once, then read-only.
// FindFirstFileW, FindNextFileW and FindClose are required; a missing
// optional entry is null. mciSendStringW (winmm.dll) is looked up apart, by
// the audio worker: loading winmm can take long, and the game's thread never
// waits for it.
#pragma once

#include "link/host_link.h"

namespace zarvo::soundtrack {

// WIN32_FIND_DATAW, laid out as Windows does.
struct FindData {
    u32 attributes;
    u32 creation_time[2];
    u32 last_access_time[2];
    u32 last_write_time[2];
    u32 size_high;
    u32 size_low;
    u32 reserved0;
    u32 reserved1;
    Char16 file_name[260];
    Char16 alternate_name[14];
};
static_assert(sizeof(FindData) == 592);

struct ModSystemFunctions {
    Handle(ZARVO_WINAPI* find_first_file)(Char16 const* pattern, FindData* found);
    Bool32(ZARVO_WINAPI* find_next_file)(Handle search, FindData* found);
    Bool32(ZARVO_WINAPI* find_close)(Handle search);
    Bool32(ZARVO_WINAPI* create_directory)(Char16 const* path, void* security);
    u32(ZARVO_WINAPI* get_file_attributes)(Char16 const* path);
    u32(ZARVO_WINAPI* get_current_directory)(u32 size, Char16* buffer);
    u32(ZARVO_WINAPI* get_environment_variable)(Char16 const* name, Char16* buffer, u32 size);
    u32(ZARVO_WINAPI* get_module_file_name)(void* module, Char16* buffer, u32 size);
    Handle(ZARVO_WINAPI* create_thread)(void* security, usize stack_size, u32(ZARVO_WINAPI* start)(void*),
                                        void* parameter, u32 flags, u32* thread_id);
    Handle(ZARVO_WINAPI* create_event)(void* security, Bool32 manual_reset, Bool32 initial_state, Char16 const* name);
    Bool32(ZARVO_WINAPI* set_event)(Handle event);
    u32(ZARVO_WINAPI* wait_for_single_object)(Handle handle, u32 milliseconds);
    Bool32(ZARVO_WINAPI* close_handle)(Handle handle);
};

using MciSendString = u32(ZARVO_WINAPI*)(Char16 const* command, Char16* return_buffer, u32 return_size,
                                         Handle callback);

// The table, or null when a required entry is missing (final for the
// process).
ModSystemFunctions const* mod_system_functions();

// mciSendStringW: the winmm already in the process, else winmm loaded now;
// looked up once, by the first caller (the audio worker). Null when absent.
MciSendString mci_send_string();
// The lookup was made and found nothing; false before it is made.
bool mci_known_missing();

}  // namespace zarvo::soundtrack
