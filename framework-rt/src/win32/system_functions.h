// Windows functions the framework takes from loaded modules, resolved once
// per process, all or nothing.
#pragma once

#include "link/host_link.h"

namespace zarvo {

struct SystemFunctions {
    void*(ZARVO_WINAPI* virtual_alloc)(void* address, usize size, u32 type, u32 protect);
    Bool32(ZARVO_WINAPI* virtual_free)(void* address, usize size, u32 type);
    Bool32(ZARVO_WINAPI* virtual_protect)(void* address, usize size, u32 protect, u32* old);
    Bool32(ZARVO_WINAPI* flush_instruction_cache)(Handle process, void const* address, usize size);
    Handle(ZARVO_WINAPI* get_current_process)();
    u32(ZARVO_WINAPI* get_current_process_id)();
    u32(ZARVO_WINAPI* get_environment_variable)(Char16 const* name, Char16* buffer, u32 size);
    i16(ZARVO_WINAPI* get_async_key_state)(i32 key);
    Handle(ZARVO_WINAPI* get_foreground_window)();
    u32(ZARVO_WINAPI* get_window_thread_process_id)(Handle window, u32* process_id);
    i64(ZARVO_WINAPI* get_window_long_ptr)(Handle window, i32 index);
    i64(ZARVO_WINAPI* set_window_long_ptr)(Handle window, i32 index, i64 value);
    i64(ZARVO_WINAPI* call_window_proc)(void* proc, Handle window, u32 message, u64 wparam, i64 lparam);
};

// The table, or null when some function is missing (final for the process).
SystemFunctions const* system_functions();

}  // namespace zarvo
