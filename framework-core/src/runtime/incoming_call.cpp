/*
 * Receives calls from other mods through a plain C function and passes them to the registered
 * export server. The busy flag is held from before the lifecycle check until the answer is
 * complete. The answer owns its bytes, so they are delivered after the flag is released.
 */
#include "runtime/incoming_call.h"

#include "bus/commands.h"
#include "runtime/lifecycle.h"
#include "shared/runtime.h"
#include "support/utf.h"

namespace zarvo {

namespace {

// Hooked in by the start of a mod with exports; no constructor runs for
// statics here.
constinit ExportServer const* g_server = nullptr;

// With `busy` held: everything between taking the flag and answering.
Served serve(StringView name, std::span<u8 const> arguments) {
    // Comes first because runtime() is dereferenced below.
    if (lifecycle() != Lifecycle::Running) return {call_result::kNotRunning, {}};
    if (!is_valid_utf8(name)) return {call_result::kNoSuchExport, {}};
    Optional<ValueList> decoded = decode_values(arguments);
    if (!decoded) return {call_result::kBadArguments, {}};
    Runtime& running = *runtime();
    // A nonzero count means the shared state is still borrowed; a handler that borrows it too
    // would collide, so the caller is told to come back.
    if (running.guard.count() != 0) return {call_result::kBusy, {}};
    if (g_server == nullptr) return {call_result::kNoSuchExport, {}};
    return g_server->serve(running, name, *decoded);
}

}  // namespace

void set_export_server(ExportServer const* server) { g_server = server; }

void release_installed_exports() {
    // Null in a mod that installed no exports, which has nothing to give back.
    if (g_server != nullptr) g_server->release();
}

uptr incoming_call_entry() { return reinterpret_cast<uptr>(&zarvo_incoming_call); }

}  // namespace zarvo

using namespace zarvo;

extern "C" i32 ZARVO_WINAPI zarvo_incoming_call(void*, u8 const* name, u64 name_length, u8 const* arguments,
                                                u64 arguments_length, u8* output, u64 capacity, u64* output_length) {
    // Cleared before the first check, so a refused call reports no output.
    if (output_length != nullptr) *output_length = 0;
    // A length without its bytes is the caller's error; nothing is read.
    if ((name == nullptr && name_length != 0) || (arguments == nullptr && arguments_length != 0) ||
        (output == nullptr && capacity != 0))
        return call_result::kBadArguments;
    // One try without waiting; from here on the path must reach release_busy, or later calls would
    // keep getting kBusy.
    if (!try_take_busy()) return call_result::kBusy;
    StringView name_view(name_length == 0 ? "" : reinterpret_cast<char const*>(name), static_cast<usize>(name_length));
    std::span<u8 const> argument_bytes(arguments_length == 0 ? nullptr : arguments, static_cast<usize>(arguments_length));
    Served served = serve(name_view, argument_bytes);
    release_busy();
    return deliver_output(served.code, std::span<u8 const>(served.output.data(), served.output.size()), output,
                          capacity, output_length);
}
