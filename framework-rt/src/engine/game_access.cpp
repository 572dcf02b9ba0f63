/*
 * Reads game state by two paths: straight from records at known field offsets, or by running a
 * script command through command_on. Both check first that the reference is alive, and because
 * that check fails when the game's places are not usable, the game functions called after it are
 * never null. Addresses that come back from the game pass through live_ref, which turns them into
 * references with a current handle or into none.
 */
#include "engine/game_access.h"

#include "engine/command_args.h"
#include "engine/entity_pools.h"
#include "engine/game_memory.h"

namespace zarvo {

namespace {

using RecordOfFn = u64(ZARVO_WINAPI*)(u32 id);
using ScriptReferenceOfFn = void(ZARVO_WINAPI*)(u64 address, u64* out_slots, u32 slot_count);
using EntityFromResultFn = u64(ZARVO_WINAPI*)(u64 const* result_slots);

// The 32-bit form of seat -1. It goes through add_u32, so the slot holds 0x00000000FFFFFFFF and
// not a sign-extended 64-bit -1.
constexpr u32 kDriverSeat = 0xFFFFFFFF;
constexpr u32 kArmedCheck = 7;
constexpr u32 kUnarmed[] = {0, 0xA2719263, 0x5595784F};
constexpr i32 kMaxWantedLevel = 6;
constexpr i32 kMaxPassengerSeats = 15;

u32 identifier_of(EntityRef const& ref) { return read_game<u32>(ref.address + fields::entity_id); }

// Takes the handle as it is now, which is what is_alive compares against later. Zero is accepted
// as input and gives none, so callers can pass on a failed lookup unchecked.
Optional<EntityRef> live_ref(u8 kind, u64 address) {
    if (address == 0) return none;
    Optional<u32> handle = handle_of(kind, address);
    if (!handle) return none;
    return EntityRef{address, *handle, kind};
}

// A command that takes one entity first; none when the entity has no script
// reference or the game is not there.
Optional<CommandResults> command_on(CommandPlace place, EntityRef const& ref, CommandArgs const& args,
                                    u32 result_count) {
    // This also checks that ref is alive, so the callers of command_on need no check of their own.
    // The reason for the error is dropped.
    ErrorOr<ScriptReference> reference = script_reference(ref);
    if (reference.is_error()) return none;
    // The entity's reference fills slots 0 and 1 and the caller's arguments follow, so args may
    // hold at most 30 before add ends in the fatal path.
    CommandArgs full;
    full.add_reference(reference.value());
    for (u32 i = 0; i < args.count(); ++i) full.add(args.slots()[i]);
    return call_command(place, full, result_count);
}

Optional<CommandResults> command_on(CommandPlace place, EntityRef const& ref, u32 result_count) {
    CommandArgs none_more;
    return command_on(place, ref, none_more, result_count);
}

i32 clamp(i32 value, i32 low, i32 high) { return value < low ? low : value > high ? high : value; }

// First route: the character's player record leads to a seat record that
// names the vehicle by id.
u64 vehicle_by_seat_record(u32 character_id) {
    // Called without a null test: vehicle_of has already passed is_alive, which fails when places
    // are not usable. Keep that check ahead of both routes.
    auto record_of = game_function<RecordOfFn>(places::vehicle_of[0]);
    u64 record = record_of(character_id);
    if (record == 0) return 0;
    u64 seat = read_game<u64>(record + fields::seat_record);
    if (seat == 0 || (read_game<u8>(seat + fields::seat_record_flags) & fields::seat_record_in_vehicle) == 0) return 0;
    auto vehicle_by_id = game_function<RecordOfFn>(places::vehicle_of[1]);
    return vehicle_by_id(read_game<u32>(seat + fields::seat_record_vehicle_id));
}

// Second route: the character's own record holds a tagged vehicle pointer.
u64 vehicle_by_character_record(u32 character_id) {
    auto record_of = game_function<RecordOfFn>(places::vehicle_of[2]);
    u64 record = record_of(character_id);
    if (record == 0 || (read_game<u8>(record + fields::character_flags) & fields::character_in_vehicle) == 0) return 0;
    // Clears the low 4 bits, so a stored 0x20001233 gives 0x20001230. The result is still
    // unchecked here; live_ref in vehicle_of decides whether it is a live vehicle.
    return read_game<u64>(record + fields::character_vehicle) & ~u64(0xF);
}

}  // namespace

ErrorOr<EntityRef> player_character() {
    Optional<u64> address = read_place<u64>(places::player_character);
    // An unknown game build ends here too, since read_place then gives none.
    if (!address || *address == 0) return Error::not_in_game();
    Optional<EntityRef> ref = live_ref(kCharacterKind, *address);
    if (!ref) return Error::entity_gone();
    return *ref;
}

ErrorOr<ScriptReference> script_reference(EntityRef const& ref) {
    // Has to come before the function call below: a dead reference may hold a stale address, and
    // game_function gives null when places are not usable.
    if (!is_alive(ref)) return Error::entity_gone();
    if (ref.kind == kBuildingKind) return Error::game_refused("buildings have no script handle");
    ScriptReference reference{};
    // The slots start at zero, so if the function writes nothing, the test of slot 0 below turns
    // that into an error.
    game_function<ScriptReferenceOfFn>(places::script_reference_of)(ref.address, reference.slots, 2);
    if (reference.slots[0] == 0) return Error::game_refused("the entity has no script handle");
    return reference;
}

ErrorOr<u32> wanted_level(EntityRef const& character) {
    if (character.kind != kCharacterKind || !is_alive(character)) return Error::entity_gone();
    u64 record = game_function<RecordOfFn>(places::player_record_of)(identifier_of(character));
    if (record == 0) return 0u;
    // Clamped while still signed: -1 becomes 0, where a cast first would have made it a huge
    // number.
    return u32(clamp(read_game<i32>(record + fields::wanted_level), 0, kMaxWantedLevel));
}

ErrorOr<u32> player_wanted_level() {
    EntityRef player = TRY(player_character());
    return wanted_level(player);
}

Optional<i32> death_state(EntityRef const& character) {
    Optional<CommandResults> results = command_on(places::death_state, character, 1);
    if (!results) return none;
    return results->int_at(0);
}

Optional<u64> model_of(EntityRef const& entity) {
    if (!is_alive(entity)) return none;
    u64 info = read_game<u64>(entity.address + fields::model_info);
    if (info == 0) return none;
    return read_game<u64>(info + fields::model_identity);
}

Optional<Position> position_of(EntityRef const& entity) {
    if (!is_alive(entity)) return none;
    u64 at = entity.address;
    float cell_x = float(read_game<i16>(at + fields::map_cell_x));
    float cell_y = float(read_game<i16>(at + fields::map_cell_y));
    // The cell number counts whole 32-unit cells and the offset is added within it: cell 3 with
    // offset 5.5 gives 101.5, cell -1 with the same offset gives -26.5. The height is stored whole
    // and needs no cell.
    return Position{cell_x * fields::kMapCellSize + read_game<float>(at + fields::cell_offset_x),
                    cell_y * fields::kMapCellSize + read_game<float>(at + fields::cell_offset_y),
                    read_game<float>(at + fields::position_z)};
}

Optional<EntityRef> vehicle_of(EntityRef const& character) {
    if (character.kind != kCharacterKind || !is_alive(character)) return none;
    u32 id = identifier_of(character);
    // The first route names the vehicle when it knows one; only then does
    // the character's own record decide.
    u64 vehicle = vehicle_by_seat_record(id);
    if (vehicle == 0) vehicle = vehicle_by_character_record(id);
    // When both routes give 0, live_ref turns it into none.
    return live_ref(kVehicleKind, vehicle);
}

Optional<u32> seat_capacity(EntityRef const& vehicle) {
    Optional<CommandResults> results = command_on(places::seat_capacity, vehicle, 1);
    if (!results) return none;
    return u32(clamp(results->int_at(0), 0, kMaxPassengerSeats));
}

Optional<EntityRef> seat_occupant(EntityRef const& vehicle, i32 seat) {
    CommandArgs args;
    // Any negative seat means the driver's seat, not just -1.
    args.add_u32(seat < 0 ? kDriverSeat : u32(seat));
    // Both result slots are asked for because entity_from_result is handed the whole array, though
    // slot 0 alone tells whether there is an answer.
    Optional<CommandResults> results = command_on(places::seat_occupant, vehicle, args, 2);
    if (!results || results->slots[0] == 0) return none;
    u64 occupant = game_function<EntityFromResultFn>(places::entity_from_result)(results->slots);
    return live_ref(kCharacterKind, occupant);
}

Optional<u32> current_weapon(EntityRef const& character) {
    u32 weapon = 0;
    CommandArgs args;
    // The handler receives the address of weapon, so the variable must outlive the call. Its value
    // is used only when the command answers yes; otherwise the initial 0 is not reported as a
    // weapon.
    args.add_pointer(&weapon).add(0).add(0);
    Optional<CommandResults> results = command_on(places::current_weapon, character, args, 1);
    if (!results || !results->yes()) return none;
    return weapon;
}

bool is_armed(EntityRef const& character, u32 weapon) {
    for (u32 unarmed : kUnarmed)
        if (weapon == unarmed) return false;
    CommandArgs args;
    args.add_u32(kArmedCheck);
    Optional<CommandResults> results = command_on(places::is_armed, character, args, 1);
    // No answer, as for a dead character, counts as not armed.
    return results && results->yes();
}

Optional<u32> interior_of(EntityRef const& character) {
    Optional<CommandResults> results = command_on(places::interior_of, character, 1);
    if (!results) return none;
    return u32(results->int_at(0));
}

Optional<Waypoint> waypoint() {
    Optional<u64> record = read_place<u64>(places::waypoint);
    if (!record || *record == 0) return none;
    // Either field alone makes the waypoint active, and the coordinates are read only after that.
    bool active = read_game<u64>(*record + fields::waypoint_marker) != 0 ||
                  read_game<u8>(*record + fields::waypoint_route) != 0;
    if (!active) return none;
    float x = read_game<float>(*record + fields::waypoint_x);
    float y = read_game<float>(*record + fields::waypoint_y);
    if (!__builtin_isfinite(x) || !__builtin_isfinite(y)) return none;
    return Waypoint{x, y};
}

namespace {

// Shared by the single and the bulk call, so both send the same three slots.
CommandArgs disable_control_args(u32 control) {
    CommandArgs args;
    args.add(0).add_u32(control).add(1);
    return args;
}

}  // namespace

// With no usable places the call does nothing, and the caller is not told.
void disable_control(u32 control) { (void)call_command(places::disable_control, disable_control_args(control), 0); }

void disable_controls(u32 const* controls, usize count) {
    Optional<CommandHandler> found = command_handler(places::disable_control);
    if (!found) return;
    CommandHandler handler = *found;
    // Each control gets a fresh frame and record, while the handler found above serves the whole
    // loop. A count of 0 makes no call and leaves the pointer unread.
    for (usize i = 0; i < count; ++i) (void)call_handler(handler, disable_control_args(controls[i]), 0);
}

}  // namespace zarvo
