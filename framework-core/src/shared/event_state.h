// What the game events keep between frames: the last player sample, the
// waypoint already reported as reached, the zones the player is in, and the
// entities seen at the last pool scan.
#pragma once

#include "engine/entity_pools.h"
#include "engine/game_access.h"
#include "engine/game_places.h"
#include "shared/game_event.h"
#include "support/vector.h"

namespace zarvo {

// The player's state as one sample of the game: what game events compare.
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

struct SeenEntity {
    u64 address;
    u32 handle;
    bool model_known;
    u64 model;
};

struct GameEventState {
    Optional<PlayerSnapshot> snapshot;  // none until the first sample
    Optional<Waypoint> reached_memo;
    Vector<String> inside_zones;
    // Per entity kind, sorted by pointer then handle; `listed` once the kind
    // was scanned.
    Vector<SeenEntity> entity_lists[kEntityKinds];
    bool listed[kEntityKinds] = {};
    u64 last_sample_ms = 0;
    u64 last_scan_ms = 0;

    // Kept from frame to frame so that samples and scans reuse their
    // storage: the runtime's zones as last copied (copied again only when
    // they changed), a scan's live slots and new list, and its events.
    Vector<Zone> zones;
    Vector<LiveSlot> scan_slots;
    Vector<SeenEntity> scan_list;
    Vector<EntityRef> created;
    Vector<RemovedEntity> removed;
};

}  // namespace zarvo
