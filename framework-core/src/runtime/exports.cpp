/*
 * Keeps one heap-allocated table of named handlers and answers calls against it. add_export only
 * collects entries and sets the step through which install_exports gets run; install_exports then
 * fills the table and registers the serve and release pair. A served call takes its handler out of
 * the table, runs it, and puts it back.
 */
#include "runtime/exports.h"

#include "bus/commands.h"
#include "log/clock.h"
#include "profile/scope_timer.h"
#include "shared/runtime.h"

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

Served serve_export(Runtime& running, StringView name, ValueList const& arguments) {
    Optional<usize> index = find_export(name);
    if (!index) return {call_result::kNoSuchExport, {}};
    // An export whose handler is still running looks like this: its entry is there, but the
    // handler has been moved out.
    if (!(*g_exports)[*index].handler) return {call_result::kBusy, {}};

    // Out of the table while it runs, so that it cannot be entered twice.
    ExportHandler handler = std::move((*g_exports)[*index].handler);
    u64 start_us = now_micros();
    ModContext context = running.context(start_us / 1000);
    ScopeTimer timer(running.settings.profile_actions);
    ErrorOr<ValueList> result = handler(context, arguments);
    if (timer.on()) timer.record(running.guard, running.shared, format("command:{}", name).view());
    // Searched again rather than reusing `index`, since the handler may have led to the table
    // being replaced or released. If the name is gone, the handler is simply dropped.
    if (Optional<usize> back = find_export(name)) (*g_exports)[*back].handler = std::move(handler);

    // A failure sends the error text as plain bytes, while a success goes through encode_values,
    // so the caller must look at the code before decoding.
    if (result.is_error()) {
        String text = result.error().to_string();
        Vector<u8> output;
        output.reserve(text.size());
        for (usize i = 0; i < text.size(); ++i) output.push(static_cast<u8>(text.view()[i]));
        return {call_result::kFailed, std::move(output)};
    }
    return {call_result::kDone, encode_values(std::span<Value const>(result.value().data(), result.value().size()))};
}

constexpr ExportServer kExportServer{&serve_export, &release_exports};

}  // namespace

void install_exports(Vector<Export> exports) {
    // Allocated on the first install only; a later one moves its entries into the same table.
    if (g_exports == nullptr) g_exports = make<Vector<Export>>();
    *g_exports = std::move(exports);
    set_export_server(&kExportServer);
}

void release_exports() {
    if (g_exports == nullptr) return;
    destroy(g_exports);
    // With the pointer null, find_export finds nothing and a second release does nothing.
    g_exports = nullptr;
}

void ModDefinition::add_export(StringView name, u8 kind, StringView description, ExportHandler handler) {
    // A name of exactly kMaxBusNameBytes still passes; a longer one leaves a warning and enters
    // neither list.
    if (name.size() > kMaxBusNameBytes) {
        warnings.push(format("export name `{}` is longer than 47 bytes; not exported", name));
        return;
    }
    exports.push(Export{String(name), String(description), kind, std::move(handler)});
    export_descriptions.push(ExportDescription{String(name), kind, String(description)});
    steps.install_exports = &install_exports;
}

}  // namespace zarvo
