/*
 * Connects the module to the bus shared with other mods. Each bus_events step gathers local events
 * and ring events into one batch under the exclusive guard, then releases the guard and runs the
 * handlers. publish_event writes to the ring when the mod is attached and otherwise to the local
 * list, so a mod without the bus still hears itself. call_export likewise finds its target under
 * the guard and calls it afterwards.
 */
#include "runtime/bus_events.h"

#include "bus/commands.h"
#include "log/log.h"
#include "profile/scope_timer.h"
#include "runtime/exports.h"
#include "support/utf.h"

namespace zarvo {

void join_bus(SharedState& shared, StringView version, std::span<ExportDescription const> exports, u64 now_ms) {
    shared.bus.attachment =
        zarvo::bus_join(shared.mod_id.view(), version, exports, now_ms, incoming_call_entry(), shared.bus.read_sequence);
}

void bus_heartbeat_step(Runtime& runtime, u64 now_ms) {
    Shared<SharedState> shared(runtime.guard, runtime.shared);
    if (shared->bus.attachment) bus_heartbeat(*shared->bus.attachment, now_ms);
}

void post_local_event(SharedState& shared, StringView name, std::span<Value const> values) {
    shared.bus.local_events.push(RawBusEvent{shared.mod_id.clone(), String(name), encode_values(values)});
}

void withdraw_exports(SharedState& shared) {
    // Publishing an empty list takes the exports away without giving up the attachment.
    if (shared.bus.attachment) publish_exports(*shared.bus.attachment, {});
}

void bus_events(Runtime& runtime, u64 now_ms, bool has_game_or_entity_handlers) {
    if (runtime.bus_subscriptions.is_empty()) {
        if (!has_game_or_entity_handlers) return;
        Exclusive<SharedState> shared(runtime.guard, runtime.shared);
        shared->bus.local_events.clear();
        // Moves the reading position up to the next event to be written, so the skipped ones are
        // neither decoded nor counted as lost.
        if (shared->bus.attachment) shared->bus.read_sequence = bus_next_event(*shared->bus.attachment);
        return;
    }
    Vector<RawBusEvent> events;
    u64 lost = 0;
    {
        Exclusive<SharedState> shared(runtime.guard, runtime.shared);
        // Moving the list out puts local events at the head of the batch. One that a handler posts
        // meanwhile goes to the emptied list and waits for the next step.
        events = std::move(shared->bus.local_events);
        if (shared->bus.attachment) lost = read_bus_events(*shared->bus.attachment, shared->bus.read_sequence, events);
    }
    if (lost > 0) log_format("events: {} event(s) from other mods were overwritten before this mod read them", lost);

    bool profiling = runtime.settings.profile_actions;
    for (RawBusEvent& raw : events) {
        Optional<ValueList> values = decode_values(std::span<u8 const>(raw.payload.data(), raw.payload.size()));
        // A payload that cannot be decoded is skipped without a log line, and the rest of the
        // batch goes on.
        if (!values) continue;
        BusEvent event{std::move(raw.publisher), std::move(raw.name), std::move(*values)};
        for (EventSubscription const& subscription : runtime.bus_subscriptions) {
            // A subscription to "*" gets every decoded event; otherwise the names must be equal.
            if (!(subscription.event.view() == "*") && !(subscription.event.view() == event.name.view())) continue;
            ModContext context = runtime.context(now_ms);
            ScopeTimer timer(profiling);
            ErrorOr<void> result = subscription.handler(context, event);
            // Handlers of one event name share a scope, so its count is handler runs, not events.
            // The name is formatted only while profiling is on.
            if (timer.on()) timer.record(runtime.guard, runtime.shared, format("event:{}", event.name.view()).view());
            // A failing handler is logged and does not keep later subscriptions from getting the
            // event.
            if (result.is_error()) log_format("event `{}` handler failed: {}", event.name.view(), result.error());
        }
    }
}

}  // namespace zarvo

namespace zarvo {

ErrorOr<void> ModContext::publish_event(StringView name, std::span<Value const> values) {
    if (!is_valid_utf8(name) || name.is_empty())
        return Error::invalid_argument("an event name (UTF-8 text, not empty)");
    Vector<u8> payload = encode_values(values);
    // Checked before choosing the ring or the local list, so an oversized event is refused even
    // when the mod is not attached.
    if (payload.size() > kMaxEventPayload)
        return Error::invalid_argument("an event's values (at most 448 bytes encoded)");
    Exclusive<SharedState> shared(guard_, state_);
    if (shared->bus.attachment)
        write_bus_event(*shared->bus.attachment, name, std::span<u8 const>(payload.data(), payload.size()));
    else
        shared->bus.local_events.push(RawBusEvent{shared->mod_id.clone(), String(name), std::move(payload)});
    return {};
}

ErrorOr<ValueList> ModContext::call_export(StringView mod_id, StringView export_name,
                                           std::span<Value const> arguments) {
    // The entry address is held outside the block so that it outlives the guard needed to look it
    // up.
    Optional<uptr> entry;
    {
        Shared<SharedState> shared(guard_, state_);
        if (shared->bus.attachment) entry = find_export_entry(*shared->bus.attachment, mod_id, export_name);
    }
    if (!entry) return Error::no_such_export();
    // The guard is free during the call: the callee may be this very module,
    // which then answers busy.
    return call_through(*entry, export_name, arguments);
}

}  // namespace zarvo
