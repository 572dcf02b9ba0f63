// What the game events keep between frames: the last player sample, the
// waypoint already reported as reached, the zones the player is in, and the
// entities seen at the last pool scan.
#pragma once

#include "engine/entity_pools.h"
#include "engine/game_places.h"
#include "events/game_event.h"
#include "events/player_snapshot.h"
#include "support/vector.h"

namespace zarvo {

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
