// The Windows functions the framework's own threads need (the log's
// flusher, the focus watcher). The DLL finds them at run time; a native
// build has none unless a test hands them in, and then does that work on
// the calling thread.
#pragma once

#include "link/host_link.h"

namespace zarvo {

struct ThreadFunctions {
    Handle(ZARVO_WINAPI* create_thread)(void* security, usize stack_size, u32(ZARVO_WINAPI* start)(void*),
                                        void* parameter, u32 flags, u32* thread_id);
    Handle(ZARVO_WINAPI* create_event)(void* security, Bool32 manual_reset, Bool32 initial_state, Char16 const* name);
    Bool32(ZARVO_WINAPI* set_event)(Handle event);
    u32(ZARVO_WINAPI* wait_for_single_object)(Handle handle, u32 milliseconds);
};

// The table, or null when some function is missing (final for the process).
ThreadFunctions const* thread_functions();
// For native tests; a thread already running keeps what it was started with.
void use_thread_functions(ThreadFunctions const* functions);

}  // namespace zarvo
