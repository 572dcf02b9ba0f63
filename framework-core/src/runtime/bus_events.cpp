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

void withdraw_exports(SharedState& shared) {
    if (shared.bus.attachment) withdraw_own_exports(*shared.bus.attachment);
}

namespace {

// Lost events are added up and logged at most once per interval, so that a
// peer moving `next_event` every frame cannot fill the log.
void report_lost(BusState& bus, u64 lost, u64 now_ms) {
    bus.lost_unlogged += lost;
    if (bus.lost_unlogged == 0) return;
    if (bus.lost_logged_ms && elapsed_since(now_ms, *bus.lost_logged_ms) < kLostLineEveryMs) return;
    log_format("events: {} event(s) from other mods were overwritten before this mod read them", bus.lost_unlogged);
    bus.lost_unlogged = 0;
    bus.lost_logged_ms = now_ms;
}

}  // namespace

void bus_events(Runtime& runtime, u64 now_ms, bool has_game_or_entity_handlers) {
    if (runtime.bus_subscriptions.is_empty()) {
        if (!has_game_or_entity_handlers) return;
        Exclusive<SharedState> shared(runtime.guard, runtime.shared);
        shared->bus.local_events.clear();
        if (shared->bus.attachment) shared->bus.read_sequence = peek_next_event(*shared->bus.attachment);
        return;
    }
    Vector<RawBusEvent> local;
    EventBatch ring;
    {
        Exclusive<SharedState> shared(runtime.guard, runtime.shared);
        local = std::move(shared->bus.local_events);
        ring = std::move(shared->bus.ring_events);
        ring.clear();
        // The lock only when the ring has moved; without it this frame, the
        // ring waits for the next one.
        if (shared->bus.attachment && peek_next_event(*shared->bus.attachment) != shared->bus.read_sequence) {
            Optional<u64> lost = read_bus_events(*shared->bus.attachment, shared->bus.read_sequence, ring);
            if (lost) report_lost(shared->bus, *lost, now_ms);
        }
    }

    // One event refilled for every delivery: handlers that keep nothing cost
    // no allocation per event.
    BusEvent event;
    bool profiling = runtime.settings.profile_actions;
    auto deliver = [&](RawBusEvent const& raw) {
        if (!decode_values_into(std::span<u8 const>(raw.payload.data(), raw.payload.size()), event.values)) return;
        event.publisher.assign(raw.publisher.view());
        event.name.assign(raw.name.view());
        for (EventSubscription const& subscription : runtime.bus_subscriptions) {
            if (!(subscription.event.view() == "*") && !(subscription.event.view() == event.name.view())) continue;
            ModContext context = runtime.context(now_ms);
            ScopeTimer timer(profiling);
            ErrorOr<void> result = subscription.handler(context, event);
            if (timer.on()) timer.record(runtime.guard, runtime.shared, format("event:{}", event.name.view()).view());
            if (result.is_error()) log_format("event `{}` handler failed: {}", event.name.view(), result.error());
        }
    };
    for (RawBusEvent const& raw : local) deliver(raw);
    for (RawBusEvent const& raw : ring) deliver(raw);
    Exclusive<SharedState> shared(runtime.guard, runtime.shared);
    shared->bus.ring_events = std::move(ring);
}

}  // namespace zarvo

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
