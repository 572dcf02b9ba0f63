// The game's entity pools: which addresses are live entities, and their
// script handles.
#pragma once

#include "engine/entity_ref.h"
#include "support/optional.h"
#include "support/vector.h"

namespace zarvo {

struct PoolView {
    u64 slots;       // address of slot 0
    u32 slot_size;
    u32 count;       // never more than 131,072
    u64 states;      // one u32 state word per slot; may be null
    u32 mask;        // a slot is live when every mask bit is set in its state word
};

// None when the kind is not 0 to 4, the pool pointer or slot 0 is not
// plausible, or the slot size is 0.
Optional<PoolView> pool_view(u8 kind);

// The live handle of the entity at that address: (state word AND
// 0x07FE0000) OR slot index. None for an address between slots, outside the
// pool or in a slot that is not live.
Optional<u32> handle_of(u8 kind, u64 address);

bool is_alive(EntityRef const& ref);

struct LiveSlot {
    u64 address;
    u32 index;
};

// Every live slot of the kind's pool, in index order, into `live`; false
// (and `live` empty) while the pool cannot be read.
bool live_slots(u8 kind, Vector<LiveSlot>& live);

}  // namespace zarvo
