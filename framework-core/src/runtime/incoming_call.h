// The incoming-call function other mods reach through this mod's bus slot.
// It checks every call; a mod with exports answers through its export
// table, which install_exports hooks in.
#pragma once

#include "bus/values.h"
#include "support/string_view.h"

namespace zarvo {

struct Runtime;

// An answer: the result code, and the call's output bytes.
struct Served {
    i32 code;
    Vector<u8> output;
};

// The export table's side of a call, with `busy` held and the runtime
// running.
struct ExportServer {
    Served (*serve)(Runtime& running, StringView name, ValueList const& arguments);
    void (*release)();
};
void set_export_server(ExportServer const* server);

// Gives the export table's memory back when an unloaded copy is released.
void release_installed_exports();

// The address published as this mod's call entry.
uptr incoming_call_entry();

}  // namespace zarvo

extern "C" zarvo::i32 ZARVO_WINAPI zarvo_incoming_call(void* unused, zarvo::u8 const* name, zarvo::u64 name_length,
                                                       zarvo::u8 const* arguments, zarvo::u64 arguments_length,
                                                       zarvo::u8* output, zarvo::u64 capacity,
                                                       zarvo::u64* output_length);
