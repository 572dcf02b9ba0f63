// Characters in vehicles: the three vehicle_of places and the records they
// lead to, and the seats that seat_occupant reports.
#include "game_state.h"

namespace zarvo::sim {

namespace {

// Set in a seat record only on the SeatRecord route. vehicle_by_id looks for this bit before it
// accepts the id stored beside it.
constexpr std::uint8_t kSeatInVehicle = 1 << 1;
constexpr std::uint8_t kCharacterInVehicle = 1 << 5;
// Other flag bits the game keeps in the same bytes.
constexpr std::uint8_t kSeatOtherFlags = 0x41;
constexpr std::uint8_t kCharacterOtherFlags = 0x01;
// The game keeps tags in the low bits of the vehicle pointer.
constexpr std::uint64_t kVehicleTag = 0x6;

// Shared by the two places that take a character's id. An unknown id, or one of an entity whose
// kind is not 0, is noted as a violation and gives null, which both callers turn into an answer of
// 0.
SimEntity* character_with_id(GameState& s, Place place, std::uint32_t id) {
    SimEntity* character = s.entity_with_id(id);
    if (character == nullptr || character->entity.kind != 0) {
        s.violation(place, "asked for " + hex(id) + ", which is no character's identifier");
        return nullptr;
    }
    return character;
}

// First step of the seat record route: the caller gets player_lookup and finds the seat record's
// address inside it. The count is taken before any check, so failed and wrong calls are counted
// too.
std::uint64_t SIM_WINAPI vehicle_of_player_record(std::uint32_t id) {
    GameState& s = state();
    s.count(Place::VehicleOfPlayerRecord);
    SimEntity* character = character_with_id(s, Place::VehicleOfPlayerRecord, id);
    // NoPlayerRecord answers 0 just like a forced failure, but is no violation, as the question
    // itself was right.
    if (character == nullptr || s.fails(Place::VehicleOfPlayerRecord) ||
        character->route == VehicleRoute::NoPlayerRecord)
        return 0;
    return reinterpret_cast<std::uint64_t>(character->player_lookup);
}

// Only asked with the id from a seat record that says "in a vehicle".
std::uint64_t SIM_WINAPI vehicle_by_id(std::uint32_t id) {
    GameState& s = state();
    s.count(Place::VehicleById);
    // Looks through every entity for a seat record that has the in-vehicle bit and holds this id.
    // An id left over in a record without the bit does not count.
    bool claimed = false;
    for (auto& [address, entity] : s.entities)
        if (entity.seat_record != nullptr && (get<std::uint8_t>(entity.seat_record, vehicle_route::seat_flags) & kSeatInVehicle) &&
            get<std::uint32_t>(entity.seat_record, vehicle_route::seat_vehicle_id) == id)
            claimed = true;
    // The violation is only noted. The lookup below still runs and may answer with a vehicle.
    if (!claimed) s.violation(Place::VehicleById, "asked for " + hex(id) + ", which no seat record in a vehicle names");
    if (s.fails(Place::VehicleById)) return 0;
    SimEntity* vehicle = s.entity_with_id(id);
    // The id must belong to an entity of kind 1. A character's id gives 0 here, even if a seat
    // record names it.
    return vehicle != nullptr && vehicle->entity.kind == 1 ? vehicle->entity.address : 0;
}

// Gives the character's own record on every route. Whether it tells of a vehicle depends on what
// put_in_vehicle wrote there.
std::uint64_t SIM_WINAPI vehicle_of_character_record(std::uint32_t id) {
    GameState& s = state();
    s.count(Place::VehicleOfCharacterRecord);
    SimEntity* character = character_with_id(s, Place::VehicleOfCharacterRecord, id);
    if (character == nullptr || s.fails(Place::VehicleOfCharacterRecord)) return 0;
    return reinterpret_cast<std::uint64_t>(character->own_record);
}

}  // namespace

void install_vehicle_places(GameState& s) {
    s.image.put_stub(offsets::vehicle_of_player_record, reinterpret_cast<void const*>(&vehicle_of_player_record));
    s.image.put_stub(offsets::vehicle_by_id, reinterpret_cast<void const*>(&vehicle_by_id));
    s.image.put_stub(offsets::vehicle_of_character_record, reinterpret_cast<void const*>(&vehicle_of_character_record));
}

// Writes both records so that exactly one of them tells of the vehicle: the seat record for
// SeatRecord, the character's own record for the other routes.
void SimulatedGame::put_in_vehicle(Entity const& character, Entity const& vehicle, std::int32_t seat,
                                   VehicleRoute route) {
    SimEntity& sim = state_->known(character);
    SimEntity& car = state_->known(vehicle);
    sim.route = route;
    bool seat_record_tells = route == VehicleRoute::SeatRecord;
    put<std::uint64_t>(sim.player_lookup, vehicle_route::seat_record,
                       route == VehicleRoute::NoSeatRecord ? 0 : reinterpret_cast<std::uint64_t>(sim.seat_record));
    // With the bit the byte is 0x41 | 0x02 = 0x43, without it 0x41, so a reader has to test the
    // bit and not the whole byte.
    put<std::uint8_t>(sim.seat_record, vehicle_route::seat_flags,
                      seat_record_tells ? kSeatOtherFlags | kSeatInVehicle : kSeatOtherFlags);
    // Written on every route. Without the flag above, the id is there but must not be used.
    put<std::uint32_t>(sim.seat_record, vehicle_route::seat_vehicle_id, vehicle.id);
    // With the seat record telling, the character's own record stays silent:
    // a reader that skips the first route finds nothing.
    put<std::uint8_t>(sim.own_record, vehicle_route::character_flags,
                      seat_record_tells ? kCharacterOtherFlags : kCharacterOtherFlags | kCharacterInVehicle);
    // The tag sits in the low bits: address 0x1000 is stored as 0x1006, and a reader must mask it
    // off before using the pointer.
    put<std::uint64_t>(sim.own_record, vehicle_route::character_vehicle,
                       seat_record_tells ? 0 : vehicle.address | kVehicleTag);
    // The old seats have to go first. Clearing after the assignment would also empty the seat just
    // taken.
    state_->clear_seats_of(character.address);
    car.seats[seat] = character.address;
}

// Only the flag bytes and the seats are reset. The vehicle id and pointer stay in the records, so
// the flags alone say that the character is outside.
void SimulatedGame::leave_vehicle(Entity const& character) {
    SimEntity& sim = state_->known(character);
    sim.route = VehicleRoute::SeatRecord;
    put<std::uint8_t>(sim.seat_record, vehicle_route::seat_flags, kSeatOtherFlags);
    put<std::uint8_t>(sim.own_record, vehicle_route::character_flags, kCharacterOtherFlags);
    state_->clear_seats_of(character.address);
}

void SimulatedGame::set_seat_capacity(Entity const& vehicle, std::int32_t seats) {
    state_->known(vehicle).capacity = seats;
}

// Stores the address as given and leaves the character's records alone, so the seats and the
// records can be made to disagree.
void SimulatedGame::set_seat_occupant(Entity const& vehicle, std::int32_t seat, std::uint64_t address) {
    state_->known(vehicle).seats[seat] = address;
}

}  // namespace zarvo::sim
