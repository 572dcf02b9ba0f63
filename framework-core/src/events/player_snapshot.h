// The player's state as one sample of the game: what game events compare.
#pragma once

#include "engine/game_access.h"
#include "events/game_event.h"

namespace zarvo {

struct PlayerSnapshot {
    bool has_player = false;
    u64 model = 0;
    bool armed = false;
    u32 weapon = 0;
    bool in_interior = false;
    u32 interior = 0;
    bool has_position = false;
    float x = 0, y = 0, z = 0;
    Optional<EntityRef> vehicle;
    u32 vehicle_handle = 0;
    // Without a player the role is "not in a vehicle" too: a zero role would
    // read as the driver's seat.
    u8 seat_role = kNoSeatRole;
    u8 seat = 0;
    Optional<EntityRef> player;
    u32 player_handle = 0;
    bool waypoint_set = false;
    float waypoint_x = 0, waypoint_y = 0;
    u32 wanted = 0;
    bool dead = false;
};

// Reads every field from the game; a read that fails leaves its field
// empty. No player character, or one whose handle does not resolve, gives
// an empty snapshot.
PlayerSnapshot sample_player();

}  // namespace zarvo
