// The script commands: every handler first checks the call record against
// what the command takes, then answers from the state. entity_from_result
// belongs here too, as it reads seat_occupant's result slots.
#include "game_state.h"

namespace zarvo::sim {

namespace {

// Each call record must point at this many readable result slots, whatever its result_count says,
// because take_call inspects them all.
constexpr std::uint32_t kResultSlots = 8;
constexpr std::uint32_t kMaxArgumentSlots = 32;
// The low 32 bits are clear and take the seat number. Seat 2 gives 0x0CC0000000000002, and
// entity_from_result masks the seat off again to recognise the tag.
constexpr std::uint64_t kOccupantTag = 0x0CC0'0000'0000'0000;
constexpr std::uint32_t kUnarmed[] = {0, 0xA2719263, 0x5595784F};

// The argument slots when the record is usable; a breach of the command's
// shape is recorded, and the command then answers nothing.
std::uint64_t const* take_call(GameState& s, Place place, CallRecord* record, std::uint32_t arguments,
                               std::uint32_t results) {
    s.count(place);
    if (record == nullptr) {
        s.violation(place, "no call record");
        return nullptr;
    }
    // A wrong count does not return at once, so one call can report several violations and still
    // be recorded.
    bool usable = true;
    if (record->argument_count != arguments) {
        s.violation(place, std::to_string(record->argument_count) + " argument slots, not " + std::to_string(arguments));
        usable = false;
    }
    if (record->result_count != results) {
        s.violation(place, "result count " + std::to_string(record->result_count) + ", not " + std::to_string(results));
        usable = false;
    }
    if (record->results == nullptr) {
        s.violation(place, "no result slots");
        return nullptr;
    }
    // Leftover values are reported but do not make the record unusable: the command still answers.
    for (std::uint32_t i = 0; i < kResultSlots; ++i)
        if (record->results[i] != 0) s.violation(place, "result slot " + std::to_string(i) + " was not zeroed");
    if (record->arguments == nullptr && record->argument_count != 0) {
        s.violation(place, "no argument slots");
        return nullptr;
    }
    // Caps the copy, so a wildly wrong argument_count does not decide how much memory is read.
    std::uint32_t recorded = record->argument_count < kMaxArgumentSlots ? record->argument_count : kMaxArgumentSlots;
    {
        // The lock covers just the append and is released before a handler such as disable_control
        // takes the same mutex.
        std::lock_guard lock(s.mutex);
        s.command_calls.push_back(
            {place, std::vector<std::uint64_t>(record->arguments, record->arguments + recorded), record->result_count});
    }
    // On null the handlers return without writing, so the caller finds its result slots as it left
    // them. A place set to fail has by now been counted and recorded like a successful call.
    return usable && !s.fails(place) ? record->arguments : nullptr;
}

// A 32-bit value in a zero-extended slot.
bool is_u32(GameState& s, Place place, std::uint64_t slot, char const* what) {
    // Seat -1 must arrive as 0x00000000FFFFFFFF. The sign-extended 0xFFFFFFFFFFFFFFFF is a
    // violation.
    if (slot >> 32 == 0) return true;
    s.violation(place, std::string(what) + " " + hex(slot) + " is not a zero-extended 32-bit value");
    return false;
}

// Goes through unsigned so that a negative value is zero-extended: -1 is stored as
// 0x00000000FFFFFFFF.
void answer(CallRecord* record, std::int32_t value) { record->results[0] = std::uint32_t(value); }

void SIM_WINAPI disable_control(CallRecord* record) {
    GameState& s = state();
    std::uint64_t const* args = take_call(s, Place::DisableControl, record, 3, 0);
    if (args == nullptr) return;
    // Wrong values here are reported, yet the control is still logged below if it is a proper
    // 32-bit value.
    if (args[0] != 0 || args[2] != 1)
        s.violation(Place::DisableControl, "arguments " + hex(args[0]) + ", " + hex(args[2]) + " around the control, not 0, 1");
    if (!is_u32(s, Place::DisableControl, args[1], "control")) return;
    std::lock_guard lock(s.mutex);
    s.disabled_controls.push_back(std::uint32_t(args[1]));
}

void SIM_WINAPI death_state(CallRecord* record) {
    GameState& s = state();
    std::uint64_t const* args = take_call(s, Place::DeathState, record, 2, 1);
    if (args == nullptr) return;
    if (SimEntity* character = referenced(s, Place::DeathState, args, 0)) answer(record, character->death_state);
}

// The two arguments form one script reference, which must name a live vehicle (kind 1). On a bad
// reference the result stays unwritten.
void SIM_WINAPI seat_capacity(CallRecord* record) {
    GameState& s = state();
    std::uint64_t const* args = take_call(s, Place::SeatCapacity, record, 2, 1);
    if (args == nullptr) return;
    if (SimEntity* vehicle = referenced(s, Place::SeatCapacity, args, 1)) answer(record, vehicle->capacity);
}

void SIM_WINAPI seat_occupant(CallRecord* record) {
    GameState& s = state();
    std::uint64_t const* args = take_call(s, Place::SeatOccupant, record, 3, 2);
    if (args == nullptr) return;
    SimEntity* vehicle = referenced(s, Place::SeatOccupant, args, 1);
    if (vehicle == nullptr || !is_u32(s, Place::SeatOccupant, args[2], "seat")) return;
    // Seats are keyed by signed number, so slot value 0xFFFFFFFF looks up seat -1.
    auto seat = vehicle->seats.find(std::int32_t(std::uint32_t(args[2])));
    // An unknown seat leaves both result slots untouched. If they are zero, handing them to
    // entity_from_result is a violation, since the tag is missing.
    if (seat == vehicle->seats.end()) return;
    record->results[0] = kOccupantTag | std::uint32_t(args[2]);
    record->results[1] = seat->second;
}

void SIM_WINAPI current_weapon(CallRecord* record) {
    GameState& s = state();
    std::uint64_t const* args = take_call(s, Place::CurrentWeapon, record, 5, 1);
    if (args == nullptr) return;
    SimEntity* character = referenced(s, Place::CurrentWeapon, args, 0);
    // The checks on the out-value and the trailing arguments run before the early return, so a bad
    // reference does not hide them.
    if (args[2] == 0) s.violation(Place::CurrentWeapon, "no out-value for the weapon");
    if (args[3] != 0 || args[4] != 0) s.violation(Place::CurrentWeapon, "the two arguments after the out-value are not 0");
    if (character == nullptr || args[2] == 0) return;
    // The slot carries the out-value's address as an integer. Exactly four bytes are written
    // there, and the result slot reports success separately.
    std::memcpy(reinterpret_cast<void*>(args[2]), &character->weapon, 4);
    answer(record, 1);
}

void SIM_WINAPI is_armed(CallRecord* record) {
    GameState& s = state();
    std::uint64_t const* args = take_call(s, Place::IsArmed, record, 3, 1);
    if (args == nullptr) return;
    SimEntity* character = referenced(s, Place::IsArmed, args, 0);
    if (args[2] != 7) s.violation(Place::IsArmed, "check " + hex(args[2]) + ", not 7");
    if (character == nullptr) return;
    // Callers are expected to compare the weapon with these values first and skip the question.
    // Asking anyway is reported but still answered.
    for (std::uint32_t unarmed : kUnarmed)
        if (character->weapon == unarmed) s.violation(Place::IsArmed, "asked while the weapon is " + hex(unarmed));
    answer(record, character->armed ? 1 : 0);
}

void SIM_WINAPI interior_of(CallRecord* record) {
    GameState& s = state();
    std::uint64_t const* args = take_call(s, Place::InteriorOf, record, 2, 1);
    if (args == nullptr) return;
    if (SimEntity* character = referenced(s, Place::InteriorOf, args, 0)) answer(record, character->interior);
}

// Takes the slots directly, not a call record, so it does its own counting and checking and does
// not go through take_call.
std::uint64_t SIM_WINAPI entity_from_result(std::uint64_t const* slots) {
    GameState& s = state();
    s.count(Place::EntityFromResult);
    if (slots == nullptr || (slots[0] & ~std::uint64_t(0xFFFFFFFF)) != kOccupantTag) {
        s.violation(Place::EntityFromResult, "not given seat_occupant's two result slots");
        return 0;
    }
    return s.fails(Place::EntityFromResult) ? 0 : slots[1];
}

}  // namespace

// Handlers receive no GameState and fetch it through state(). The casts to void const* drop the
// signatures, so the compiler will not notice a handler whose parameters differ from what callers
// of that offset pass.
void install_command_places(GameState& s) {
    s.image.put_stub(offsets::disable_control, reinterpret_cast<void const*>(&disable_control));
    s.image.put_stub(offsets::death_state, reinterpret_cast<void const*>(&death_state));
    s.image.put_stub(offsets::seat_capacity, reinterpret_cast<void const*>(&seat_capacity));
    s.image.put_stub(offsets::seat_occupant, reinterpret_cast<void const*>(&seat_occupant));
    s.image.put_stub(offsets::current_weapon, reinterpret_cast<void const*>(&current_weapon));
    s.image.put_stub(offsets::is_armed, reinterpret_cast<void const*>(&is_armed));
    s.image.put_stub(offsets::interior_of, reinterpret_cast<void const*>(&interior_of));
    s.image.put_stub(offsets::entity_from_result, reinterpret_cast<void const*>(&entity_from_result));
}

// Returns a copy made under the lock, so the caller can go through it while disable_control keeps
// appending.
std::vector<std::uint32_t> SimulatedGame::disabled_controls() const {
    std::lock_guard lock(state_->mutex);
    return state_->disabled_controls;
}

void SimulatedGame::clear_disabled_controls() {
    std::lock_guard lock(state_->mutex);
    state_->disabled_controls.clear();
}

}  // namespace zarvo::sim
