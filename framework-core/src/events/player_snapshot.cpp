/*
 * Reads the player's state from the game into one flat value, so that two samples can be compared
 * field by field. The character is looked up first, and without it nothing else is read. Later
 * reads fall back to defaults, so one failure doesn't stop the rest.
 */
#include "events/player_snapshot.h"

namespace zarvo {

namespace {

constexpr i32 kDeadStates[] = {5, 6};

// Passenger seats count from 0 and the driver is also stored as seat 0, so only seat_role tells
// the two apart. A player found in no seat keeps kNoSeatRole although the vehicle is set.
void fill_seat(PlayerSnapshot& snapshot, EntityRef const& player, EntityRef const& vehicle) {
    Optional<EntityRef> driver = seat_occupant(vehicle, -1);
    if (driver && *driver == player) {
        snapshot.seat_role = kDriverRole;
        snapshot.seat = 0;
        return;
    }
    u32 capacity = seat_capacity(vehicle).value_or(0);
    for (u32 seat = 0; seat < capacity; ++seat) {
        Optional<EntityRef> occupant = seat_occupant(vehicle, i32(seat));
        if (occupant && *occupant == player) {
            snapshot.seat_role = kPassengerRole;
            snapshot.seat = u8(seat);
            return;
        }
    }
}

}  // namespace

PlayerSnapshot sample_player() {
    PlayerSnapshot snapshot;
    ErrorOr<EntityRef> found = player_character();
    if (found.is_error()) return snapshot;
    EntityRef player = found.value();
    snapshot.has_player = true;
    snapshot.player = player;
    snapshot.player_handle = player.handle;
    if (Optional<i32> state = death_state(player))
        for (i32 dead : kDeadStates) snapshot.dead = snapshot.dead || *state == dead;
    snapshot.model = model_of(player).value_or(0);
    if (Optional<Position> at = position_of(player)) {
        snapshot.has_position = true;
        snapshot.x = at->x;
        snapshot.y = at->y;
        snapshot.z = at->z;
    }
    if (Optional<EntityRef> vehicle = vehicle_of(player)) {
        snapshot.vehicle = *vehicle;
        snapshot.vehicle_handle = vehicle->handle;
        fill_seat(snapshot, player, *vehicle);
    }
    snapshot.weapon = current_weapon(player).value_or(0);
    // Needs the weapon read just above.
    snapshot.armed = is_armed(player, snapshot.weapon);
    snapshot.interior = interior_of(player).value_or(0);
    // Interior 0 counts as outside, and so does a failed read.
    snapshot.in_interior = snapshot.interior != 0;
    if (Optional<Waypoint> marked = waypoint()) {
        snapshot.waypoint_set = true;
        snapshot.waypoint_x = marked->x;
        snapshot.waypoint_y = marked->y;
    }
    ErrorOr<u32> wanted = wanted_level(player);
    snapshot.wanted = wanted.is_error() ? 0 : wanted.value();
    return snapshot;
}

}  // namespace zarvo
