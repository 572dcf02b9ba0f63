// The entity pools, the player character and its record, and script
// references: player_character, entity_pools, player_record_of,
// script_reference_of.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "game_state.h"

namespace zarvo::sim {

namespace {

// Records and state words both start with this many entries per pool. set_pool_count and mark_live
// can extend the state words later, but not the records.
constexpr std::uint32_t kCapacity = 64;
// Not powers of two, and different per kind: an index must come from a
// division by the pool's own size.
constexpr std::uint32_t kSlotSizes[5] = {0x1D0, 0x2E8, 0x150, 0x120, 0x1B0};
// Two bits, so that a reader testing for either one can be told apart from a reader testing for
// both.
constexpr std::uint32_t kInUseMask = 0xC0000000;
// Bits the game keeps in state words for itself; none belongs to the handle.
constexpr std::uint32_t kStateNoise = 0x10000000 | 0x0001A5A5;
constexpr std::size_t kModelInfoSize = 0x68;
// Ends right after the four-byte wanted level, the last field used here.
constexpr std::size_t kPlayerRecordSize = wanted_level + 4;
// Ends right after the eight-byte pointer to the seat record that spawn() stores.
constexpr std::size_t kPlayerLookupSize = vehicle_route::seat_record + 8;
constexpr std::size_t kSeatRecordSize = 0x100;
constexpr std::size_t kOwnRecordSize = 0x918;  // up to the seating task word at 0x910

// The generation sits above the slot index: generation 2 contributes 0x40000 before masking, and
// the index of at most 63 is OR-ed in below it.
std::uint32_t handle_bits(std::uint32_t generation) { return (generation << 17) & kHandleBits; }

std::uint32_t* states(SimPool& pool) { return pool.state_words; }

// Only grows. A count within the present size changes nothing, so existing state words stay where
// they are.
void grow_states(GameState& s, SimPool& pool, std::uint32_t count) {
    if (count <= pool.state_count) return;
    auto* grown = reinterpret_cast<std::uint32_t*>(s.heap.allocate(std::size_t(count) * 4));
    std::memcpy(grown, pool.state_words, std::size_t(pool.state_count) * 4);
    // The header is repointed only if it still refers to the old array, so an address that a test
    // put there through pool_header() survives.
    if (pool.header->states == reinterpret_cast<std::uint64_t>(pool.state_words))
        pool.header->states = reinterpret_cast<std::uint64_t>(grown);
    pool.state_words = grown;
    pool.state_count = count;
}

// Takes the mask from the header, so a test that edits in_use_mask also changes the words written
// from then on.
std::uint32_t live_state(SimPool& pool, std::uint32_t generation) {
    return pool.header->in_use_mask | handle_bits(generation) | kStateNoise;
}

// Freed slots lose one of the in-use bits only: a slot is live when all of
// them are set, not any.
std::uint32_t freed_state(std::uint32_t word) { return word & ~0x80000000u; }

// Stops the run on a bad kind instead of indexing past the five pools.
SimPool& pool_of(GameState& s, std::uint8_t kind) {
    if (kind >= 5) {
        std::fprintf(stderr, "simulated game: no entity kind %u\n", kind);
        std::abort();
    }
    return s.pools[kind];
}

std::uint64_t SIM_WINAPI player_record_of(std::uint32_t id) {
    GameState& s = state();
    s.count(Place::PlayerRecordOf);
    SimEntity* character = s.entity_with_id(id);
    if (character == nullptr || character->entity.kind != 0) {
        s.violation(Place::PlayerRecordOf, "asked for " + hex(id) + ", which is no character's identifier");
        return 0;
    }
    // Asking about a character other than the player is legitimate and gets 0 without a violation.
    if (s.fails(Place::PlayerRecordOf) || character->entity.address != s.player) return 0;
    return reinterpret_cast<std::uint64_t>(s.player_record);
}

void SIM_WINAPI script_reference_of(std::uint64_t address, std::uint64_t* out, std::uint32_t slot_count) {
    GameState& s = state();
    s.count(Place::ScriptReferenceOf);
    if (slot_count != 2) s.violation(Place::ScriptReferenceOf, "asked for " + std::to_string(slot_count) + " slots, not 2");
    // Must come before the slots are read below. A wrong slot_count alone does not end the call.
    if (out == nullptr) {
        s.violation(Place::ScriptReferenceOf, "no out-slots");
        return;
    }
    if (out[0] != 0 || out[1] != 0) s.violation(Place::ScriptReferenceOf, "the out-slots were not zeroed");
    SimEntity* entity = s.entity_at(address);
    if (entity == nullptr) {
        s.violation(Place::ScriptReferenceOf, "asked for " + hex(address) + ", which is no live entity");
        return;
    }
    if (entity->entity.kind == 3) s.violation(Place::ScriptReferenceOf, "asked for a building");
    // A refusal leaves the out-slots as they were, so a caller that zeroed them sees zeros. Asking
    // for a building is reported above but still reaches this point.
    if (s.fails(Place::ScriptReferenceOf) || !entity->script_handle) return;
    out[0] = reference_slot0(entity->entity);
    out[1] = entity->entity.address;
}

}  // namespace

// Looks the entity up by the address in slots[1], then requires the expected kind and a matching
// slots[0]. These are the two values script_reference_of hands out, so a reference with a stale
// first slot is refused even if its address is live again.
SimEntity* referenced(GameState& s, Place place, std::uint64_t const* slots, std::uint8_t kind) {
    SimEntity* entity = s.entity_at(slots[1]);
    if (entity == nullptr || entity->entity.kind != kind || slots[0] != reference_slot0(entity->entity)) {
        s.violation(place, "the script reference " + hex(slots[0]) + " " + hex(slots[1]) + " names no live " +
                               (kind == 0 ? "character" : kind == 1 ? "vehicle" : "entity"));
        return nullptr;
    }
    return entity;
}

// Meant to run once per state: generations are appended, so a second run would read the first
// run's values.
void install_entity_places(GameState& s) {
    for (std::uint8_t kind = 0; kind < 5; ++kind) {
        SimPool& pool = s.pools[kind];
        pool.capacity = kCapacity;
        pool.slot_size = kSlotSizes[kind];
        pool.slots = s.heap.allocate(std::size_t(kCapacity) * pool.slot_size);
        pool.header = reinterpret_cast<PoolHeader*>(s.heap.allocate(sizeof(PoolHeader)));
        pool.header->slots = reinterpret_cast<std::uint64_t>(pool.slots);
        pool.header->slot_size = pool.slot_size;
        pool.header->count = kCapacity;
        pool.header->in_use_mask = kInUseMask;
        pool.state_words = reinterpret_cast<std::uint32_t*>(s.heap.allocate(kCapacity * 4));
        pool.state_count = kCapacity;
        pool.header->states = reinterpret_cast<std::uint64_t>(pool.state_words);
        for (std::uint32_t i = 0; i < kCapacity; ++i) {
            // Start each slot at its own generation so that handles never
            // equal bare indices.
            pool.generation.push_back(3 * i + 1);
            // Slots start out freed but with a generation and one in-use bit set, so an empty
            // slot's word is not zero.
            states(pool)[i] = freed_state(live_state(pool, pool.generation[i]));
        }
        pool.used.assign(kCapacity, false);
    }
    // One record serves for the whole run. spawn_player() clears it instead of allocating another.
    s.player_record = s.heap.allocate(kPlayerRecordSize);
    s.image.put_stub(offsets::player_record_of, reinterpret_cast<void const*>(&player_record_of));
    s.image.put_stub(offsets::script_reference_of, reinterpret_cast<void const*>(&script_reference_of));
}

// Must run again after the player address or a pool override changes. Growing the state words
// needs no new publish, because the header itself stays in place.
void publish_entity_places(GameState& s) {
    for (std::uint8_t kind = 0; kind < 5; ++kind) {
        SimPool const& pool = s.pools[kind];
        // The override is optional, so an override of 0 is published as a null pointer and differs
        // from having none.
        std::uint64_t cell = pool.cell_override.value_or(reinterpret_cast<std::uint64_t>(pool.header));
        s.image.write(offsets::entity_pools[kind], s.fails(Place::EntityPools) ? std::uint64_t(0) : cell);
    }
    s.image.write(offsets::player_character, s.fails(Place::PlayerCharacter) ? std::uint64_t(0) : s.player);
}

Entity SimulatedGame::spawn(std::uint8_t kind) {
    GameState& s = *state_;
    SimPool& pool = pool_of(s, kind);
    std::uint32_t index = 0;
    while (index < pool.capacity && pool.used[index]) ++index;
    if (index == pool.capacity) {
        std::fprintf(stderr, "simulated game: pool %u is full\n", kind);
        std::abort();
    }
    // Raised on each use, so the handle of an earlier entity in this slot does not fit the new
    // one. The first spawn in slot 0 goes from generation 1 to 2.
    std::uint32_t generation = ++pool.generation[index];
    states(pool)[index] = live_state(pool, generation);
    pool.used[index] = true;

    std::uint8_t* record = pool.slots + std::size_t(index) * pool.slot_size;
    // The slot may still hold the fields of a removed entity, as remove() does not clear the
    // record.
    std::memset(record, 0, pool.slot_size);
    Entity entity{reinterpret_cast<std::uint64_t>(record), handle_bits(generation) | index, s.next_id, kind, index};
    // Steps by 7, so identifiers are neither consecutive nor equal to slot indices.
    s.next_id += 7;
    put<std::uint32_t>(record, character::id, entity.id);

    SimEntity sim;
    sim.entity = entity;
    sim.model_info = s.heap.allocate(kModelInfoSize);
    put<std::uint64_t>(record, character::model_info, reinterpret_cast<std::uint64_t>(sim.model_info));
    // Only characters get these extra blocks. For the other kinds the pointers are not set here.
    if (kind == 0) {
        sim.player_lookup = s.heap.allocate(kPlayerLookupSize);
        sim.seat_record = s.heap.allocate(kSeatRecordSize);
        sim.own_record = s.heap.allocate(kOwnRecordSize);
        put<std::int32_t>(sim.own_record, 0x910, -1);  // no seating task going
        put<std::uint64_t>(record, 0, s.character_table);
        put<std::uint64_t>(sim.player_lookup, vehicle_route::seat_record,
                           reinterpret_cast<std::uint64_t>(sim.seat_record));
    }
    // Stored last, once the block pointers are filled in, because the map keeps a copy of sim.
    s.entities[entity.address] = sim;
    return entity;
}

void SimulatedGame::remove(Entity const& entity) {
    GameState& s = *state_;
    s.known(entity);
    SimPool& pool = s.pools[entity.kind];
    // Works on the current word, so the generation bits remain and just one in-use bit goes.
    states(pool)[entity.index] = freed_state(states(pool)[entity.index]);
    pool.used[entity.index] = false;
    s.entities.erase(entity.address);
    s.clear_seats_of(entity.address);
}

Entity SimulatedGame::spawn_player() {
    Entity character = spawn(0);
    // Clears the wanted level of the previous player, so set_wanted_level() belongs after this
    // call.
    std::memset(state_->player_record, 0, kPlayerRecordSize);
    set_player_address(character.address);
    return character;
}

void SimulatedGame::remove_player() {
    // player() returns a copy, which matters because remove() still reads the entity after erasing
    // its map entry.
    if (std::optional<Entity> character = player()) remove(*character);
    set_player_address(0);
}

std::optional<Entity> SimulatedGame::player() const {
    SimEntity* found = state_->entity_at(state_->player);
    if (found == nullptr || found->entity.kind != 0) return std::nullopt;
    return found->entity;
}

// Accepts any address, even one with no entity behind it. player() then gives nothing.
void SimulatedGame::set_player_address(std::uint64_t address) {
    state_->player = address;
    state_->publish();
}

// Writes to the model block itself. After clear_model_info() the block still exists, but setting a
// model does not restore the record's pointer to it.
void SimulatedGame::set_model(Entity const& entity, std::uint64_t model) {
    put(state_->known(entity).model_info, character::model_identity, model);
}

void SimulatedGame::clear_model_info(Entity const& entity) {
    put<std::uint64_t>(reinterpret_cast<std::uint8_t*>(state_->known(entity).entity.address), character::model_info, 0);
}

void SimulatedGame::set_position(Entity const& entity, float x, float y, float z) {
    auto* record = reinterpret_cast<std::uint8_t*>(state_->known(entity).entity.address);
    // The game keeps a map cell of 32 units and the offset inside it.
    auto cell = [](float world) { return static_cast<std::int16_t>(std::floor(world / 32.0f)); };
    // Floor keeps the offset non-negative: x = 70 gives cell 2 and offset 6, x = -10 gives cell -1
    // and offset 22. Truncation would put -10 in cell 0 with offset -10.
    std::int16_t cell_x = cell(x), cell_y = cell(y);
    put(record, character::cell_x, cell_x);
    put(record, character::cell_y, cell_y);
    put(record, character::cell_offset_x, x - float(cell_x) * 32.0f);
    put(record, character::cell_offset_y, y - float(cell_y) * 32.0f);
    put(record, character::z, z);
}

// The entity stays live in its pool; script_reference_of just leaves the out-slots unwritten for
// it.
void SimulatedGame::deny_script_handle(Entity const& entity) { state_->known(entity).script_handle = false; }

void SimulatedGame::set_wanted_level(std::int32_t level) { put(state_->player_record, wanted_level, level); }

void SimulatedGame::set_death_state(Entity const& character, std::int32_t death_state) {
    state_->known(character).death_state = death_state;
}

// The two values are stored independently, so a test can pair any weapon with either answer from
// is_armed.
void SimulatedGame::set_weapon(Entity const& character, std::uint32_t weapon, bool armed) {
    SimEntity& sim = state_->known(character);
    sim.weapon = weapon;
    sim.armed = armed;
}

void SimulatedGame::set_interior(Entity const& character, std::int32_t interior) {
    state_->known(character).interior = interior;
}

// Hands out the live header, so edits take effect at once and without a publish.
PoolHeader& SimulatedGame::pool_header(std::uint8_t kind) { return *pool_of(*state_, kind).header; }

void SimulatedGame::set_pool_pointer(std::uint8_t kind, std::uint64_t value) {
    pool_of(*state_, kind).cell_override = value;
    state_->publish();
}

void SimulatedGame::restore_pool_pointer(std::uint8_t kind) {
    pool_of(*state_, kind).cell_override.reset();
    state_->publish();
}

// Grows the state words before raising the count, so a reader walking count entries stays inside
// the array. Lowering the count keeps the array. spawn() goes by capacity and is unaffected.
void SimulatedGame::set_pool_count(std::uint8_t kind, std::uint32_t count) {
    SimPool& pool = pool_of(*state_, kind);
    grow_states(*state_, pool, count);
    pool.header->count = count;
}

// Sets just the state word: there is no entity behind it, and spawn() still regards the slot as
// free. The header's count is left alone, so an index beyond it also needs set_pool_count().
void SimulatedGame::mark_live(std::uint8_t kind, std::uint32_t index) {
    SimPool& pool = pool_of(*state_, kind);
    grow_states(*state_, pool, index + 1);
    states(pool)[index] = live_state(pool, 1);
}

std::uint32_t SimulatedGame::pool_capacity(std::uint8_t kind) const { return pool_of(*state_, kind).capacity; }

}  // namespace zarvo::sim
