/*
 * Turns entity addresses into script handles and checks held references against the pools in the
 * game's memory. A query starts from a new PoolView, which pool_view gives only for a usable
 * header, and then tests state words against the pool's mask. is_alive rebuilds the handle through
 * handle_of and compares it with the stored one, so nothing is cached between calls.
 */
#include "engine/entity_pools.h"

#include "engine/game_memory.h"

namespace zarvo {

namespace {

bool slot_is_live(u32 state, u32 mask) { return (mask & ~state) == 0; }

u32 state_word(PoolView const& pool, u32 index) { return read_game<u32>(pool.states + u64(index) * 4); }

}  // namespace

Optional<PoolView> pool_view(u8 kind) {
    if (kind >= kEntityKinds) return none;
    Optional<u64> pool = read_place<u64>(places::entity_pools[kind]);
    if (!pool || !is_plausible(*pool)) return none;
    PoolView view{};
    view.slots = read_game<u64>(*pool + fields::pool_slots);
    view.slot_size = read_game<u32>(*pool + fields::pool_slot_size);
    u32 count = read_game<u32>(*pool + fields::pool_slot_count);
    view.count = count < fields::kMaxPoolSlots ? count : fields::kMaxPoolSlots;
    view.states = read_game<u64>(*pool + fields::pool_states);
    view.mask = read_game<u32>(*pool + fields::pool_in_use_mask);
    if (!is_plausible(view.slots) || view.slot_size == 0) return none;
    return view;
}

Optional<u32> handle_of(u8 kind, u64 address) {
    Optional<PoolView> pool = pool_view(kind);
    if (!pool || address < pool->slots || pool->states == 0) return none;
    u64 distance = address - pool->slots;
    // With slots at 0x10000 and a slot size of 0x100, address 0x10280 leaves remainder 0x80: it
    // lies inside slot 2, not at its start.
    if (distance % pool->slot_size != 0) return none;
    u64 index = distance / pool->slot_size;
    if (index >= pool->count) return none;
    u32 state = state_word(*pool, u32(index));
    if (!slot_is_live(state, pool->mask)) return none;
    // State 0x00060001 at index 5 gives 0x00060005. The kept state bits start at bit 17, above the
    // largest index 0x1FFFF, so the two parts cannot overlap.
    return (state & fields::kHandleStateBits) | u32(index);
}

bool is_alive(EntityRef const& ref) {
    Optional<u32> handle = handle_of(ref.kind, ref.address);
    return handle && *handle == ref.handle;
}

bool live_slots(u8 kind, Vector<LiveSlot>& live) {
    live.clear();
    Optional<PoolView> pool = pool_view(kind);
    if (!pool || pool->states == 0) return false;
    for (u32 index = 0; index < pool->count; ++index)
        if (slot_is_live(state_word(*pool, index), pool->mask))
            live.push(LiveSlot{pool->slots + u64(index) * pool->slot_size, index});
    return true;
}

}  // namespace zarvo
