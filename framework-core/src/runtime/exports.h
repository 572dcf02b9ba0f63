// The process-wide table of this module's exports and the incoming-call
// function other mods reach through this mod's bus slot.
#pragma once

#include "runtime/mod_definition.h"

namespace zarvo {

// Replaces the table (once per start, before the bus is joined).
void install_exports(Vector<Export> exports);

// Gives the table back to the heap when an unloaded copy is released; the
// caller holds the busy flag, so no incoming call is reading it.
void release_exports();

// The address published as this mod's call entry.
uptr incoming_call_entry();

}  // namespace zarvo

extern "C" zarvo::i32 ZARVO_WINAPI zarvo_incoming_call(void* unused, zarvo::u8 const* name, zarvo::u64 name_length,
                                                       zarvo::u8 const* arguments, zarvo::u64 arguments_length,
                                                       zarvo::u8* output, zarvo::u64 capacity,
                                                       zarvo::u64* output_length);
