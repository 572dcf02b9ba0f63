/*
 * Compares two player samples and builds the list of game events that lead from one to the other.
 * The comparison runs in a fixed sequence, from spawn or death through model, vehicle, weapon,
 * wanted level, interior and waypoint to the zones, and the caller delivers the list in that
 * sequence. Besides the samples it depends on the waypoint already reported and the zones the
 * player is inside; both live in GameEventState, are updated here and must be carried into the
 * next call. Spawn, enter and seat-switch events are dropped when the entity's handle no longer
 * resolves.
 */
#include "events/event_derivation.h"

#include "engine/entity_pools.h"

namespace zarvo {

namespace {

constexpr float kReachedWhenClearedM = 60.0f;
constexpr float kReachedWhileSetM = 25.0f;

GameEvent event_of(GameEventKind kind) {
    GameEvent event;
    event.kind = kind;
    return event;
}

// Zero stands for no entity, so two samples without one compare equal.
u64 pointer_of(Optional<EntityRef> const& ref) { return ref ? ref->address : 0; }

// Address and handle must both agree: the same address under a new handle counts as another
// vehicle.
bool same_vehicle(PlayerSnapshot const& a, PlayerSnapshot const& b) {
    return pointer_of(a.vehicle) == pointer_of(b.vehicle) && a.vehicle_handle == b.vehicle_handle;
}

// A NaN never equals anything, so it always counts as a difference.
bool same_point(float ax, float ay, float bx, float by) { return ax == bx && ay == by; }

// There is room for one waypoint, compared by exact coordinates, so reaching a second one makes
// the first reportable again.
bool is_memo(GameEventState const& state, float x, float y) {
    return state.reached_memo && same_point(state.reached_memo->x, state.reached_memo->y, x, y);
}

// Flat distance, height left out, compared as squares so that no root is needed. The edge counts
// as inside: with dx 15 and dy 20 the sum is 625, which equals 25 m squared.
bool within(PlayerSnapshot const& player, float x, float y, float metres) {
    float dx = player.x - x;
    float dy = player.y - y;
    return dx * dx + dy * dy <= metres * metres;
}

// The entity still has the handle the sample took.
bool resolves(Optional<EntityRef> const& ref) {
    if (!ref) return false;
    Optional<u32> handle = handle_of(ref->kind, ref->address);
    return handle && *handle == ref->handle;
}

// Both seats go into the event whatever its kind, but the entity is the vehicle being left for
// LeftVehicle and the one now occupied otherwise.
GameEvent seat_event(GameEventKind kind, PlayerSnapshot const& before, PlayerSnapshot const& after) {
    GameEvent event = event_of(kind);
    event.old_role = before.seat_role;
    event.old_seat = before.seat;
    event.new_role = after.seat_role;
    event.new_seat = after.seat;
    Optional<EntityRef> const& vehicle = kind == GameEventKind::LeftVehicle ? before.vehicle : after.vehicle;
    if (vehicle) event.entity = *vehicle;
    return event;
}

// Going straight from one vehicle to another between two samples gives LeftVehicle and then
// EnteredVehicle. Leaving is reported without a handle check, so a handler must expect a vehicle
// that is already gone.
void add_vehicle_events(Vector<GameEvent>& events, PlayerSnapshot const& before, PlayerSnapshot const& after) {
    bool was_in = before.seat_role != kNoSeatRole;
    bool is_in = after.seat_role != kNoSeatRole;
    auto entered = [&] {
        if (resolves(after.vehicle)) events.push(seat_event(GameEventKind::EnteredVehicle, before, after));
    };
    if (!was_in && is_in) {
        entered();
    } else if (was_in && !is_in) {
        events.push(seat_event(GameEventKind::LeftVehicle, before, after));
    } else if (was_in && is_in) {
        if (!same_vehicle(before, after)) {
            events.push(seat_event(GameEventKind::LeftVehicle, before, after));
            entered();
        } else if (before.seat_role != after.seat_role ||
                   (after.seat_role == kPassengerRole && before.seat != after.seat)) {
            // Within one vehicle a new role is a switch. The seat number counts only between two
            // passenger seats; under any other role a changed number is ignored.
            if (resolves(after.vehicle)) events.push(seat_event(GameEventKind::SwitchedSeat, before, after));
        }
    }
}

void add_zone_events(Vector<GameEvent>& events, PlayerSnapshot const& after, GameEventState& state,
                     Vector<Zone> const& zones) {
    for (Zone const& zone : zones) {
        bool inside = zone.contains(after.x, after.y, after.z);
        bool listed = state.inside_zones.contains(zone.name.view());
        if (inside && !listed) {
            // The list and the event each own a copy of the name, so the event stays valid when
            // the list is compacted later.
            state.inside_zones.push(zone.name.clone());
            GameEvent event = event_of(GameEventKind::ZoneEntered);
            event.zone = zone.name.clone();
            events.push(std::move(event));
        } else if (!inside && listed) {
            usize kept = 0;
            for (usize i = 0; i < state.inside_zones.size(); ++i)
                if (state.inside_zones[i] != zone.name.view())
                    state.inside_zones[kept++] = std::move(state.inside_zones[i]);
            state.inside_zones.truncate(kept);
            GameEvent event = event_of(GameEventKind::ZoneLeft);
            event.zone = zone.name.clone();
            events.push(std::move(event));
        }
    }
    // A name no zone has any more leaves quietly.
    usize kept = 0;
    // Runs on every call with a position, since the zones may have changed since the last one. No
    // ZoneLeft is sent for a removed zone, and if its name is declared again around the player,
    // ZoneEntered comes again.
    for (usize i = 0; i < state.inside_zones.size(); ++i) {
        bool declared = false;
        for (Zone const& zone : zones) declared = declared || zone.name == state.inside_zones[i].view();
        if (declared) state.inside_zones[kept++] = std::move(state.inside_zones[i]);
    }
    state.inside_zones.truncate(kept);
}

}  // namespace

Vector<GameEvent> derive_game_events(PlayerSnapshot const& before, PlayerSnapshot const& after,
                                     GameEventState& state, Vector<Zone> const& zones) {
    Vector<GameEvent> events;

    u64 old_pointer = pointer_of(before.player);
    u64 new_pointer = pointer_of(after.player);
    // Any of three signs will do: a different character pointer that is not null, a changed
    // handle, or a dead player who is alive again. A pointer that merely turns null is no spawn.
    bool spawned = (new_pointer != old_pointer && new_pointer != 0) || before.player_handle != after.player_handle ||
                   (before.dead && !after.dead);
    // A spawn takes precedence over a death: when the character was replaced and the new one is
    // already dead, no PlayerDied is sent for this pair.
    if (spawned) {
        if (resolves(after.player)) {
            GameEvent event = event_of(GameEventKind::PlayerSpawned);
            event.entity = *after.player;
            events.push(std::move(event));
        }
    } else if (after.dead && !before.dead) {
        events.push(event_of(GameEventKind::PlayerDied));
    }

    // The caller checks `after` alone for a player, so `before` may be an empty snapshot, whose
    // model must not be reported as an old one.
    if (before.has_player && after.has_player && before.model != after.model) {
        GameEvent event = event_of(GameEventKind::PlayerModelChanged);
        event.old_model = before.model;
        event.new_model = after.model;
        events.push(std::move(event));
    }

    add_vehicle_events(events, before, after);

    // The weapons are compared only when both samples are armed; otherwise the armed flag decides,
    // and whatever the weapon field holds in an unarmed sample can't raise an event.
    bool weapon_changed = before.armed && after.armed ? before.weapon != after.weapon : before.armed != after.armed;
    if (weapon_changed) {
        GameEvent event = event_of(GameEventKind::WeaponChanged);
        event.old_armed = before.armed;
        event.old_weapon = before.weapon;
        event.new_armed = after.armed;
        event.new_weapon = after.weapon;
        events.push(std::move(event));
    }

    if (before.wanted != after.wanted) {
        GameEvent event = event_of(GameEventKind::WantedLevelChanged);
        event.old_wanted = before.wanted;
        event.new_wanted = after.wanted;
        events.push(std::move(event));
    }

    bool interior_changed = before.in_interior && after.in_interior ? before.interior != after.interior
                                                                    : before.in_interior != after.in_interior;
    if (interior_changed) {
        GameEvent event = event_of(GameEventKind::InteriorChanged);
        event.old_inside = before.in_interior;
        event.old_interior = before.interior;
        event.new_inside = after.in_interior;
        event.new_interior = after.interior;
        events.push(std::move(event));
    }

    if (after.waypoint_set &&
        (!before.waypoint_set || !same_point(before.waypoint_x, before.waypoint_y, after.waypoint_x, after.waypoint_y))) {
        GameEvent event = event_of(GameEventKind::WaypointSet);
        event.x = after.waypoint_x;
        event.y = after.waypoint_y;
        events.push(std::move(event));
    } else if (!after.waypoint_set && before.waypoint_set) {
        // Arriving often clears the waypoint before the player stood close
        // enough for the nearer test: within 60 m it still counts as reached.
        if (after.has_position && !is_memo(state, before.waypoint_x, before.waypoint_y) &&
            within(after, before.waypoint_x, before.waypoint_y, kReachedWhenClearedM)) {
            // Without the memo an arrival would be reported twice: once within 25 m while the
            // waypoint is set, and again here when the game clears it.
            state.reached_memo = Waypoint{before.waypoint_x, before.waypoint_y};
            GameEvent reached = event_of(GameEventKind::WaypointReached);
            reached.x = before.waypoint_x;
            reached.y = before.waypoint_y;
            events.push(std::move(reached));
        }
        // Sent after WaypointReached, so a handler learns of the arrival before the waypoint goes.
        events.push(event_of(GameEventKind::WaypointCleared));
    }

    if (after.waypoint_set && after.has_position && !is_memo(state, after.waypoint_x, after.waypoint_y) &&
        within(after, after.waypoint_x, after.waypoint_y, kReachedWhileSetM)) {
        // A waypoint set while the player already stands within 25 m gives WaypointSet and
        // WaypointReached in the same call.
        state.reached_memo = Waypoint{after.waypoint_x, after.waypoint_y};
        GameEvent reached = event_of(GameEventKind::WaypointReached);
        reached.x = after.waypoint_x;
        reached.y = after.waypoint_y;
        events.push(std::move(reached));
    }

    // A sample without a position leaves the zone list as it is, so a failed read doesn't look
    // like leaving every zone.
    if (after.has_position) add_zone_events(events, after, state, zones);
    return events;
}

}  // namespace zarvo
