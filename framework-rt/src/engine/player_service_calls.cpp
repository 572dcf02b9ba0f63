/*
 * Carries out character, vehicle and weapon operations on the running game, by calling functions
 * and commands at fixed places and by reading or writing fields of the records they return. Calls
 * through game_function follow a game_places_usable test, because the pointer would be null
 * otherwise. read_protection, set_character_position and vehicle_ready also test is_alive; the
 * calls that use an address without that test need a reference that is still live. Two groups
 * belong together: a spawn aid is created, finished against a vehicle and torn down, and the
 * streaming focus is read out and written back as one block.
 */
#include "engine/player_service_calls.h"

#include "engine/command_args.h"
#include "engine/entity_pools.h"
#include "engine/game_memory.h"
#include "support/memory.h"

namespace zarvo {

namespace {

using RecordOfIdFn = u64(ZARVO_WINAPI*)(u32 id);
using RecordOfAddressFn = u64(ZARVO_WINAPI*)(u64 address);
using DamageFactorSetFn = void(ZARVO_WINAPI*)(u64 character, u32 index, float value);
using OptionAFn = void(ZARVO_WINAPI*)(u64 inventory_base, bool on);
using QueryFn = bool(ZARVO_WINAPI*)(u64 character);
using FlagSetFn = void(ZARVO_WINAPI*)(u64 character, u32 flag, bool value);
using IndexOfFn = i32(ZARVO_WINAPI*)(u32 identifier);
using PrepareFn = void(ZARVO_WINAPI*)(bool on);
using ApplyFn = void(ZARVO_WINAPI*)(u32 index, u32 zero);
using ParameterFn = void(ZARVO_WINAPI*)(float parameter);
using LoadAreaFn = void(ZARVO_WINAPI*)(float const* position);
using GroundProbeFn = bool(ZARVO_WINAPI*)(float const* position, float* ground, u8* scratch);
using SetPositionFn = void(ZARVO_WINAPI*)(u64 character, float const* position, bool, bool, bool);
using ModelReleaseFn = void(ZARVO_WINAPI*)(u16 const* request_id);
using ObjectByIdFn = u64(ZARVO_WINAPI*)(u64 registry, u32 id);
using AidFinishFn = void(ZARVO_WINAPI*)(u64 vehicle, u64 aid);
using PartFn = void(ZARVO_WINAPI*)(u64 part);
using FirstWayFn = bool(ZARVO_WINAPI*)(u64 vehicle, i32 seat);
using SecondWayFn = bool(ZARVO_WINAPI*)(u64 character, u64 vehicle, i32 seat);
using SeatFn = void(ZARVO_WINAPI*)(u64 character, u64 vehicle, u64 zero, i32 seat);
using InventoryFindFn = u64(ZARVO_WINAPI*)(u64 inventory_base, u32 const* weapon, i32* out);
using DrawPrepareFn = void(ZARVO_WINAPI*)(ScriptReference const* reference, u32 one);
using EquipRequestFn = bool(ZARVO_WINAPI*)(u64 owner, u64 item_weapon, u64 zero, u8* request);
using SetWeaponFn = void(ZARVO_WINAPI*)(u64 character, u32 const* weapon, u64, u64, bool, bool, u64);

constexpr float kProbeHeight = 50.0f;
constexpr float kAboveGround = 1.0f;
constexpr u32 kOptionBFlag = 540;

u32 identifier_of(EntityRef const& ref) { return read_game<u32>(ref.address + fields::entity_id); }

// The id is read from the entity's memory at each call and the function pointer is not tested
// here, so callers check game_places_usable first. They treat a result of 0 as no record.
u64 record_of_id(FunctionPlace place, EntityRef const& ref) {
    return game_function<RecordOfIdFn>(place)(identifier_of(ref));
}

// The character_record_of record, when it is plausible.
u64 plausible_character_record(EntityRef const& character) {
    u64 record = record_of_id(places::character_record_of, character);
    return is_plausible(record) ? record : 0;
}

// Reads before writing so that the other bits of the byte keep their values: 0x04 with bits 0x02
// becomes 0x06.
void set_bits(u64 address, u8 bits) { write_game<u8>(address, read_game<u8>(address) | bits); }

// x, y, z and a zero word, as the game's position calls take them.
struct GamePosition {
    float xyz[3];
    u32 zero;
};

}  // namespace

// Follows two pointers, from the record to its factors, and gives none if either is 0. The floats
// lie protection_stride bytes apart, so value 2 is at protection_values plus twice the stride.
Optional<ProtectionValues> read_protection(EntityRef const& character) {
    if (!game_places_usable() || !is_alive(character)) return none;
    u64 record = record_of_id(places::character_damage_factors_get, character);
    if (record == 0) return none;
    u64 factors = read_game<u64>(record + fields::damage_factors);
    if (factors == 0) return none;
    ProtectionValues read{};
    for (u32 i = 0; i < fields::kProtectionValues; ++i)
        read.values[i] = read_game<float>(factors + fields::protection_values + fields::protection_stride * i);
    return read;
}

// Goes through the game's own setter, one call per index, where read_protection reads the memory
// directly. The order of values is the same in both, so a result read earlier can be passed back
// unchanged.
void write_protection(EntityRef const& character, ProtectionValues const& values) {
    if (!game_places_usable()) return;
    auto set = game_function<DamageFactorSetFn>(places::character_damage_factor_set);
    for (u32 i = 0; i < fields::kProtectionValues; ++i) set(character.address, i, values.values[i]);
}

bool apply_option_a(EntityRef const& character) {
    if (!game_places_usable()) return false;
    u64 record = record_of_id(places::character_record_of, character);
    if (record == 0) return false;
    u64 base = record + fields::character_inventory_base;
    game_function<OptionAFn>(places::option_a_first)(base, true);
    game_function<OptionAFn>(places::option_a_second)(base, true);
    u64 flags = game_function<RecordOfAddressFn>(places::option_a_record_of)(character.address);
    // This second record is optional: without it the bit is not set, yet the call still reports
    // true because both functions above have run.
    if (flags != 0) set_bits(flags + fields::option_a_byte, fields::option_a_bit);
    return true;
}

// Asks the game first and sets the flag only when the answer is false, so repeated calls do not
// set it again while the query answers true.
void apply_option_b(EntityRef const& character) {
    if (!game_places_usable()) return;
    if (!game_function<QueryFn>(places::option_b_query)(character.address))
        game_function<FlagSetFn>(places::character_flag_set)(character.address, kOptionBFlag, true);
}

void apply_option_c(EntityRef const& character, float value) {
    if (!game_places_usable()) return;
    u64 record = record_of_id(places::vehicle_of[0], character);
    if (record != 0) write_game<float>(record + fields::option_c_value, value);
}

// Works in two passes: every checked word is examined before the first write, so a false result
// means that no word was changed.
bool lift_slot_limit(EntityRef const& character) {
    if (!game_places_usable()) return false;
    u64 record = plausible_character_record(character);
    if (record == 0) return false;
    u64 base = record + fields::character_inventory_base;
    for (u32 offset : fields::slot_limit_checked)
        if ((read_game<u32>(base + offset) & ~u32(0xFF)) == 0x100) return false;
    for (u32 offset : fields::slot_limit_words) {
        u32 word = read_game<u32>(base + offset);
        // A word of 3 becomes 0x103 and 0x105 stays 0x105, while words of 512 and above are left
        // alone.
        if (word < 512) write_game<u32>(base + offset, word | 0x100);
    }
    return true;
}

void apply_option_e(EntityRef const& character) {
    if (!game_places_usable()) return;
    u64 record = record_of_id(places::option_e_record_of, character);
    if (record == 0) return;
    // Clears the two lowest bits and keeps the rest: 0x07 becomes 0x04.
    write_game<u8>(record + fields::option_e_flags, read_game<u8>(record + fields::option_e_flags) & ~u8(3));
    write_game<i32>(record + fields::option_e_first_word, -1);
    write_game<i32>(record + fields::option_e_second_word, -1);
    set_bits(record + fields::option_e_first_byte, 1 << 1);
    set_bits(record + fields::option_e_second_byte, 1 << 1);
}

void apply_option_f() {
    if (!game_places_usable()) return;
    u64 flag = game_base() + places::option_f_flag.offset;
    // Only bit 0 decides. When it is clear the whole byte is replaced by 1; a byte of 1 or 3 is
    // left as it is.
    if ((read_game<u8>(flag) & 1) == 0) write_game<u8>(flag, 1);
}

void apply_option_g(u32 identifier) {
    if (!game_places_usable()) return;
    i32 index = game_function<IndexOfFn>(places::option_g_index_of)(identifier);
    u32 count = *read_place<u32>(places::option_g_count);
    u64 entries = *read_place<u64>(places::option_g_entries);
    // The count comes from game memory, so it is capped before it serves as the bound for the
    // index. A negative index is refused before the cast to u32, which would turn -1 into
    // 4294967295.
    if (count > fields::kMaxOptionGEntries) count = fields::kMaxOptionGEntries;
    if (index < 0 || entries == 0 || u32(index) >= count) return;
    i32 current = *read_place<i32>(places::option_g_current);
    // When the index is already the current one, neither the prepare nor the apply call is made.
    if (current >= 0 && current == index) return;
    game_function<PrepareFn>(places::option_g_prepare)(true);
    game_function<ApplyFn>(places::option_g_apply)(u32(index), 0);
}

void apply_option_h(float parameter) {
    // The order of the two tests matters: read_place gives none while the places are not usable,
    // and dereferencing that would be invalid.
    if (!game_places_usable() || *read_place<u8>(places::game_paused) != 0) return;
    game_function<ParameterFn>(places::option_h_set)(parameter);
}

void load_area_at(Position const& at) {
    if (!game_places_usable()) return;
    GamePosition position{{at.x, at.y, at.z}, 0};
    game_function<LoadAreaFn>(places::load_area_at)(position.xyz);
}

Optional<float> probe_ground(Position const& at) {
    if (!game_places_usable()) return none;
    // The probe starts above the given point: for z = 20 it starts at 70, so ground somewhat
    // higher than the point can still be found.
    GamePosition from{{at.x, at.y, at.z + kProbeHeight}, 0};
    float ground = 0.0f;
    u8 scratch[16] = {};
    if (!game_function<GroundProbeFn>(places::ground_probe)(from.xyz, &ground, scratch)) return none;
    if (!__builtin_isfinite(ground)) return none;
    return ground;
}

void set_character_position(EntityRef const& character, Position const& at) {
    if (!game_places_usable() || !is_alive(character)) return;
    // The first u64 of the character is its function table, and the setter is taken from an entry
    // there rather than from a fixed place. A null table or entry ends the call without moving
    // anything.
    u64 table = read_game<u64>(character.address);
    if (table == 0) return;
    auto set = reinterpret_cast<SetPositionFn>(read_game<u64>(table + fields::set_position_entry));
    if (set == nullptr) return;
    GamePosition position{{at.x, at.y, at.z}, 0};
    set(character.address, position.xyz, true, true, true);
}

Optional<FocusRecord> read_streaming_focus() {
    if (!game_places_usable()) return none;
    FocusRecord record;
    // Copies from the place itself, with no pointer followed. write_streaming_focus copies the
    // same number of bytes back to the same address, so a saved record restores the block whole.
    mem_copy(record.bytes, reinterpret_cast<void const*>(game_base() + places::streaming_focus.offset),
             sizeof record.bytes);
    return record;
}

void write_streaming_focus(FocusRecord const& record) {
    if (!game_places_usable()) return;
    mem_copy(reinterpret_cast<void*>(game_base() + places::streaming_focus.offset), record.bytes,
             sizeof record.bytes);
}

void release_model_request(u16 request_id) {
    if (!game_places_usable()) return;
    game_function<ModelReleaseFn>(places::model_release)(&request_id);
}

// Walks from the id to the object and on to its target, testing each pointer for plausibility
// before reading through it. False means that nothing was written.
bool move_follower(u32 object_id, Position const& to) {
    if (!game_places_usable() || object_id == 0) return false;
    u64 registry = *read_place<u64>(places::object_registry);
    if (!is_plausible(registry)) return false;
    u64 object = game_function<ObjectByIdFn>(places::object_by_id)(registry, object_id);
    if (!is_plausible(object)) return false;
    u64 target = read_game<u64>(object + fields::follower_target);
    // The target's first u64 must equal the address of follower_type in this game image. That ties
    // the offsets below to the expected type of object, since on another type they would overwrite
    // unrelated fields.
    if (!is_plausible(target) || read_game<u64>(target) != game_base() + places::follower_type.offset) return false;
    write_game<float>(target + fields::target_x, to.x);
    write_game<float>(target + fields::target_y, to.y);
    write_game<float>(target + fields::target_z, to.z);
    write_game<u32>(target + fields::target_tail, 0);
    return true;
}

bool vehicle_ready(EntityRef const& vehicle) {
    if (!game_places_usable() || !is_alive(vehicle)) return false;
    if (record_of_id(places::vehicle_setup_of, vehicle) == 0) return false;
    u64 record = record_of_id(places::vehicle_record_of, vehicle);
    return record != 0 && (read_game<u8>(record + fields::vehicle_setup_flags) & fields::vehicle_setup_pending) == 0;
}

// Answers true whenever the vehicle has no record or its setup is pending, so an unknown state
// counts as blocked. A character without a record of its own does not block; one with a seat task
// other than -1 does.
bool seat_blocked(EntityRef const& character, EntityRef const& vehicle) {
    if (!game_places_usable()) return true;
    u64 record = record_of_id(places::vehicle_record_of, vehicle);
    if (record == 0 || (read_game<u8>(record + fields::vehicle_setup_flags) & fields::vehicle_setup_pending) != 0)
        return true;
    u64 own = record_of_id(places::vehicle_of[2], character);
    return own != 0 && read_game<i32>(own + fields::character_seat_task) != -1;
}

bool seat_in_vehicle(EntityRef const& character, EntityRef const& vehicle, i32 seat) {
    if (!game_places_usable()) return false;
    // The character's record picks which of two functions is asked about the seat. Both answer the
    // same question here, and a false answer ends the call before seat_character runs.
    bool taken = record_of_id(places::seat_way_of, character) != 0
                     ? game_function<FirstWayFn>(places::seat_first_way)(vehicle.address, seat)
                     : game_function<SecondWayFn>(places::seat_second_way)(character.address, vehicle.address, seat);
    if (!taken) return false;
    game_function<SeatFn>(places::seat_character)(character.address, vehicle.address, 0, seat);
    // The seating call returns nothing, so success is read back from the game: address, handle and
    // kind must all match the requested vehicle.
    Optional<EntityRef> now_in = vehicle_of(character);
    return now_in && *now_in == vehicle;
}

// The caller owns the result and hands it to tear_down_spawn_aid, which frees it. The zero fill
// matters there too, as that teardown skips pointer fields that are 0.
u64 new_spawn_aid() {
    void* aid = mem_alloc(fields::kAidObjectSize);
    mem_fill(aid, 0, fields::kAidObjectSize);
    return reinterpret_cast<uptr>(aid);
}

void finish_spawn_aid(EntityRef const& vehicle, u64 aid) {
    if (!game_places_usable()) return;
    game_function<AidFinishFn>(places::spawn_aid_finish)(vehicle.address, aid);
}

// Pass finished as true only after finish_spawn_aid has run on this aid. Otherwise the game's
// teardown steps are skipped and just the memory is freed.
void tear_down_spawn_aid(u64 aid, bool finished) {
    // The game hangs its parts on an aid only at the finishing call.
    if (finished && game_places_usable()) {
        auto release = game_function<PartFn>(places::game_release);
        write_game<u64>(aid + fields::aid_state, 0x16);
        game_function<PartFn>(places::aid_teardown_first)(aid + fields::aid_first_part);
        write_game<u64>(aid + fields::aid_mode, 0x10);
        write_game<u32>(aid + fields::aid_count, 0);
        // The held pointer is released before its field is cleared further down; clearing it first
        // would lose the only copy read here.
        if (u64 held = read_game<u64>(aid + fields::aid_held)) release(held);
        write_game<u32>(aid + fields::aid_held_count, 0);
        write_game<u64>(aid + fields::aid_held, 0);
        if (u64 last = read_game<u64>(aid + fields::aid_last_part)) game_function<PartFn>(places::aid_teardown_last)(last);
        write_game<u32>(aid + fields::aid_tail_count, 0);
        if (u64 tail = read_game<u64>(aid + fields::aid_tail)) release(tail);
    }
    // Runs on both paths, because the block came from mem_alloc in new_spawn_aid and not from the
    // game. The address must not be used afterwards.
    mem_free(reinterpret_cast<void*>(aid));
}

// Finds the weapon in the inventory, then tries an equip request, and falls back to setting the
// current weapon directly. The result tells which way was taken, or why neither was tried.
WeaponDraw draw_weapon(EntityRef const& character, u32 weapon) {
    if (!game_places_usable()) return WeaponDraw::NoInventory;
    u64 record = plausible_character_record(character);
    if (record == 0) return WeaponDraw::NoInventory;
    u64 inventory = read_game<u64>(record + fields::character_inventory);
    if (!is_plausible(inventory)) return WeaponDraw::NotFound;
    u32 groups = read_game<u32>(inventory + fields::inventory_groups);
    // The inventory header is checked before the game searches it: a group count of 0 or above the
    // limit, or an implausible slot pointer, counts as the weapon not being found.
    if (groups < 1 || groups > fields::kMaxInventoryGroups || !is_plausible(read_game<u64>(inventory + fields::inventory_slots)))
        return WeaponDraw::NotFound;
    i32 found_at = -1;
    u64 item = game_function<InventoryFindFn>(places::inventory_find)(record + fields::character_inventory_base, &weapon,
                                                                        &found_at);
    if (item == 0) return WeaponDraw::NotFound;

    u64 state = record_of_id(places::weapon_state_of, character);
    // This preparation is optional. A missing state record, a set busy bit or a failed script
    // reference only skips it, and the equip attempt below still goes ahead.
    if (state != 0 && (read_game<u8>(state + fields::weapon_state_flags) & fields::weapon_state_busy) == 0) {
        ErrorOr<ScriptReference> reference = script_reference(character);
        if (!reference.is_error() && reference.value().slots[0] != 0)
            game_function<DrawPrepareFn>(places::draw_prepare)(&reference.value(), 1);
    }
    u64 owner = record_of_id(places::equip_owner_of, character);
    // Both records are needed: the owner receives the request and the state supplies the hands
    // value. If either is missing, or the game refuses the request, control falls through to the
    // direct call.
    if (owner != 0 && state != 0) {
        u8 request[fields::kEquipRequestSize] = {};
        u32 hands = (read_game<u8>(state + fields::weapon_state_hands) & fields::weapon_state_two_handed) ? 1 : 2;
        // The numbers are copied bytewise because request is a plain byte array with no u32
        // alignment promised. Bytes not set here stay 0.
        __builtin_memcpy(request, &hands, 4);
        u32 kind = 3;
        __builtin_memcpy(request + 4, &kind, 4);
        request[13] = 1;
        request[14] = 1;
        if (game_function<EquipRequestFn>(places::equip_request)(owner + fields::equip_owner_part,
                                                                 item + fields::item_weapon, 0, request))
            return WeaponDraw::Equip;
    }
    // Each u64 as its high half, then its low half.
    u32 words[4];
    // A part of 0x1122334455667788 becomes 0x11223344 followed by 0x55667788. Copying the item's
    // memory straight across would give the halves in the opposite order on x64.
    for (u32 i = 0; i < 2; ++i) {
        u64 part = read_game<u64>(item + fields::item_weapon + 8 * i);
        words[2 * i] = u32(part >> 32);
        words[2 * i + 1] = u32(part);
    }
    game_function<SetWeaponFn>(places::set_current_weapon)(character.address, words, 0, 0, false, true, 0);
    return WeaponDraw::Script;
}

// A command that gives no results counts as the condition not holding, so callers cannot tell a
// failed call from a plain no.
bool delayed_condition_holds(u64 a, u64 b) {
    CommandArgs args;
    args.add(a).add(b);
    Optional<CommandResults> results = call_command(places::condition_command, args, 1);
    return results && results->yes();
}

// The entity is resolved again at the time of the call, so one that has gone since ends it
// quietly. The command's own result is dropped, and the arguments must keep this order.
void delayed_follow_up(EntityRef const& entity, u64 a, u64 b) {
    ErrorOr<ScriptReference> reference = script_reference(entity);
    if (reference.is_error()) return;
    CommandArgs args;
    args.add_reference(reference.value()).add(a).add(b).add(0);
    (void)call_command(places::follow_up_command, args, 1);
}

}  // namespace zarvo
