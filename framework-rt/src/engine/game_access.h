// What the framework reads from and asks of the game: the player character,
// script references, and the reads the game events and the mods rely on.
// Home thread only. Reads that fail give no value and never log; operations
// a mod calls return an Error.
#pragma once

#include "engine/entity_ref.h"
#include "support/result.h"

namespace zarvo {

// NotInGame while the game has no player character; EntityGone when its
// pointer has no live character slot.
ErrorOr<EntityRef> player_character();

// EntityGone for a dead reference; GameRefused for a building or an entity
// the game has no script handle for.
ErrorOr<ScriptReference> script_reference(EntityRef const& ref);

// 0 to 6; 0 when the game has no player record for the character.
ErrorOr<u32> wanted_level(EntityRef const& character);
ErrorOr<u32> player_wanted_level();

struct Position {
    float x;
    float y;
    float z;
};

struct Waypoint {
    float x;
    float y;
};

// The reads the game events sample; each needs a live reference.
Optional<i32> death_state(EntityRef const& character);
Optional<u64> model_of(EntityRef const& entity);
Optional<Position> position_of(EntityRef const& entity);
// The vehicle the character is in, when it has a live vehicle handle.
Optional<EntityRef> vehicle_of(EntityRef const& character);
// Passenger seats, 0 to 15.
Optional<u32> seat_capacity(EntityRef const& vehicle);
// The character in a seat: -1 is the driver's seat, 0 and up passenger seats.
Optional<EntityRef> seat_occupant(EntityRef const& vehicle, i32 seat);
Optional<u32> current_weapon(EntityRef const& character);
// The game is asked only about real weapons: 0, 0xA2719263 and 0x5595784F
// are never armed.
bool is_armed(EntityRef const& character, u32 weapon);
// 0 outside.
Optional<u32> interior_of(EntityRef const& character);
// The active waypoint, when both coordinates are finite.
Optional<Waypoint> waypoint();

// Blocks one game control for the current frame.
void disable_control(u32 control);
// Blocks each control in order, one call of the game's command each, as
// disable_control would; the game's places are checked once.
void disable_controls(u32 const* controls, usize count);

}  // namespace zarvo
