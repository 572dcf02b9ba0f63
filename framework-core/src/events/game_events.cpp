#include "events/game_events.h"

#include "events/event_derivation.h"
#include "events/player_snapshot.h"
#include "log/clock.h"
#include "log/log.h"
#include "profile/scope_timer.h"

namespace zarvo {

namespace {

constexpr u64 kSampleEveryMs = 100;

// Every game-event handler call goes through here, in registration order,
// each timed under "event:{}" (the event's name) when per-scope profiling is on.
void deliver(Runtime& runtime, GameEvent const& event, u64 now_ms) {
    bool const profiling = runtime.settings.profile_actions;
    for (GameEventHandler const& handler : runtime.game_event_handlers) {
        ModContext context = runtime.context(now_ms);
        ScopeTimer timer(profiling);
        ErrorOr<void> result = handler(context, event);
        if (timer.on()) timer.record(runtime.guard, runtime.shared, format("event:{}", game_event_name(event.kind)).view());
        if (result.is_error())
            log_format("game event `{}` handler failed: {}", game_event_name(event.kind), result.error());
    }
}

bool same_zones(Vector<Zone> const& a, Vector<Zone> const& b) {
    if (a.size() != b.size()) return false;
    for (usize i = 0; i < a.size(); ++i)
        if (!a[i].same_as(b[i])) return false;
    return true;
}

}  // namespace

void sample_game_events(Runtime& runtime, u64 now_ms) {
    GameEventState& state = runtime.events;
    if (runtime.shared.game_events_off) {
        state.snapshot = none;
        state.reached_memo = none;
        state.inside_zones.clear();
        return;
    }
    if (runtime.game_event_handlers.is_empty() || elapsed_since(now_ms, state.last_sample_ms) < kSampleEveryMs) return;
    state.last_sample_ms = now_ms;

    PlayerSnapshot after = sample_player();
    Optional<PlayerSnapshot> before = std::move(state.snapshot);
    state.snapshot = after;
    if (!before || !after.has_player) return;

    // The zones are copied out, as handlers may change the runtime's list;
    // the copy is made again only when the list changed.
    {
        Shared<SharedState> shared(runtime.guard, runtime.shared);
        if (!same_zones(state.zones, shared->zones)) {
            state.zones.clear();
            for (Zone const& zone : shared->zones) state.zones.push(zone.clone());
        }
    }
    Vector<GameEvent> events = derive_game_events(*before, after, state, state.zones);
    // Game events stay inside this mod: they are never published on the bus.
    for (GameEvent const& event : events) deliver(runtime, event, now_ms);
}

}  // namespace zarvo
