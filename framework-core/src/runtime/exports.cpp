#include "runtime/exports.h"

#include "bus/commands.h"
#include "log/clock.h"
#include "profile/scope_timer.h"
#include "runtime/lifecycle.h"
#include "runtime/runtime.h"
#include "support/utf.h"

namespace zarvo {

namespace {

// Built by the start sequence; no constructor runs for statics here.
constinit Vector<Export>* g_exports = nullptr;

Optional<usize> find_export(StringView name) {
    if (g_exports == nullptr) return none;
    for (usize i = 0; i < g_exports->size(); ++i)
        if ((*g_exports)[i].name.view() == name) return i;
    return none;
}

struct Served {
    i32 code;
    Vector<u8> output;
};

// With `busy` held: everything between taking the flag and answering.
Served serve(StringView name, std::span<u8 const> arguments) {
    if (lifecycle() != Lifecycle::Running) return {call_result::kNotRunning, {}};
    if (!is_valid_utf8(name)) return {call_result::kNoSuchExport, {}};
    Optional<ValueList> decoded = decode_values(arguments);
    if (!decoded) return {call_result::kBadArguments, {}};
    Runtime& running = *runtime();
    if (running.guard.count() != 0) return {call_result::kBusy, {}};
    Optional<usize> index = find_export(name);
    if (!index) return {call_result::kNoSuchExport, {}};
    if (!(*g_exports)[*index].handler) return {call_result::kBusy, {}};

    // Out of the table while it runs, so that it cannot be entered twice.
    ExportHandler handler = std::move((*g_exports)[*index].handler);
    u64 start_us = now_micros();
    ModContext context = running.context(start_us / 1000);
    ScopeTimer timer(running.settings.profile_actions);
    ErrorOr<ValueList> result = handler(context, *decoded);
    if (timer.on()) timer.record(running.guard, running.shared, format("command:{}", name).view());
    if (Optional<usize> back = find_export(name)) (*g_exports)[*back].handler = std::move(handler);

    if (result.is_error()) {
        String text = result.error().to_string();
        Vector<u8> output;
        output.reserve(text.size());
        for (usize i = 0; i < text.size(); ++i) output.push(static_cast<u8>(text.view()[i]));
        return {call_result::kFailed, std::move(output)};
    }
    return {call_result::kDone, encode_values(std::span<Value const>(result.value().data(), result.value().size()))};
}

}  // namespace

void install_exports(Vector<Export> exports) {
    if (g_exports == nullptr) g_exports = make<Vector<Export>>();
    *g_exports = std::move(exports);
}

void release_exports() {
    if (g_exports == nullptr) return;
    destroy(g_exports);
    g_exports = nullptr;
}

uptr incoming_call_entry() { return reinterpret_cast<uptr>(&zarvo_incoming_call); }

}  // namespace zarvo

using namespace zarvo;

extern "C" i32 ZARVO_WINAPI zarvo_incoming_call(void*, u8 const* name, u64 name_length, u8 const* arguments,
                                                u64 arguments_length, u8* output, u64 capacity, u64* output_length) {
    if (output_length != nullptr) *output_length = 0;
    // A length without its bytes is the caller's error; nothing is read.
    if ((name == nullptr && name_length != 0) || (arguments == nullptr && arguments_length != 0) ||
        (output == nullptr && capacity != 0))
        return call_result::kBadArguments;
    if (!try_take_busy()) return call_result::kBusy;
    StringView name_view(name_length == 0 ? "" : reinterpret_cast<char const*>(name), static_cast<usize>(name_length));
    std::span<u8 const> argument_bytes(arguments_length == 0 ? nullptr : arguments, static_cast<usize>(arguments_length));
    Served served = serve(name_view, argument_bytes);
    release_busy();
    return deliver_output(served.code, std::span<u8 const>(served.output.data(), served.output.size()), output,
                          capacity, output_length);
}
