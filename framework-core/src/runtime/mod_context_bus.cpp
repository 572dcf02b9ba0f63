// The mod-interface operations on the bus: publishing an event and calling
// another mod's export.
#include "bus/commands.h"
#include "shared/mod_context.h"
#include "support/utf.h"

namespace zarvo {

ErrorOr<void> ModContext::publish_event(StringView name, std::span<Value const> values) {
    if (!is_valid_utf8(name) || name.is_empty() || name.size() > kMaxBusNameBytes)
        return Error::invalid_argument("an event name (UTF-8 text, not empty, at most 47 bytes)");
    Vector<u8> payload = encode_values(values);
    if (payload.size() > kMaxEventPayload)
        return Error::invalid_argument("an event's values (at most 448 bytes encoded)");
    Exclusive<SharedState> shared(guard_, state_);
    if (!shared->bus.attachment) {
        shared->bus.local_events.push(RawBusEvent{shared->mod_id.clone(), String(name), std::move(payload)});
        return {};
    }
    if (!write_bus_event(*shared->bus.attachment, name, std::span<u8 const>(payload.data(), payload.size())))
        return Error::busy();
    return {};
}

ErrorOr<ValueList> ModContext::call_export(StringView mod_id, StringView export_name,
                                           std::span<Value const> arguments) {
    ErrorOr<uptr> entry = Error::no_such_export();
    {
        Shared<SharedState> shared(guard_, state_);
        if (shared->bus.attachment)
            entry = find_callable_entry(*shared->bus.attachment, mod_id, export_name, now_ms_);
    }
    if (entry.is_error()) return entry.release_error();
    // The guard is free during the call: the callee may be this very module,
    // which then answers busy.
    return call_through(entry.value(), export_name, arguments);
}

}  // namespace zarvo
