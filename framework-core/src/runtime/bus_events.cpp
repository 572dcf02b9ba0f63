#include "runtime/bus_events.h"

#include "bus/commands.h"
#include "log/log.h"
#include "profile/scope_timer.h"

namespace zarvo {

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

void ModDefinition::subscribe(StringView event, EventHandler handler) {
    // A longer name could never match: the ring keeps 47 bytes of it.
    if (event.size() > kMaxBusNameBytes) {
        warnings.push(format("event name `{}` is longer than 47 bytes; not subscribed", event));
        return;
    }
    bus_subscriptions.push(EventSubscription{String(event), std::move(handler)});
    steps.bus_events = &bus_events;
}

}  // namespace zarvo
