// What the player services ask of the game, one call or field group per
// place, with the checks each place needs. When to ask, and what follows
// from an answer, is the services' business. Home thread only. A read that
// fails gives no value; none of these logs.
#pragma once

#include "engine/game_access.h"
#include "engine/player_service_places.h"

namespace zarvo {

struct ProtectionValues {
    float values[fields::kProtectionValues];
};

// The character's 19 protection values; none when either record is missing.
Optional<ProtectionValues> read_protection(EntityRef const& character);
// One set call per index, in index order.
void write_protection(EntityRef const& character, ProtectionValues const& values);

// Option A; false (and nothing done) when the game has no character record.
bool apply_option_a(EntityRef const& character);
void apply_option_b(EntityRef const& character);
// The value is written as given: the caller clamps it.
void apply_option_c(EntityRef const& character, float value);
// Option D; true when the slot words were raised.
bool lift_slot_limit(EntityRef const& character);
void apply_option_e(EntityRef const& character);
void apply_option_f();
void apply_option_g(u32 identifier);
// Skipped while the game is paused; the caller clamps the parameter.
void apply_option_h(float parameter);

void load_area_at(Position const& at);
// The ground height below (x, y) probed from z + 50; none until the game has
// the ground there.
Optional<float> probe_ground(Position const& at);
// Through the character's own function table.
void set_character_position(EntityRef const& character, Position const& at);

struct FocusRecord {
    u8 bytes[fields::kFocusRecordSize];
};
Optional<FocusRecord> read_streaming_focus();
void write_streaming_focus(FocusRecord const& record);

void release_model_request(u16 request_id);

// Moves the game object to the position; false when the registry, the
// object or its target is missing or of another type.
bool move_follower(u32 object_id, Position const& to);

// The game finished setting the vehicle up.
bool vehicle_ready(EntityRef const& vehicle);
// The vehicle is not set up, or the character has a seating task going.
bool seat_blocked(EntityRef const& character, EntityRef const& vehicle);
// Puts the character into the seat by whichever way the game offers; true
// when the character's vehicle is then that vehicle.
bool seat_in_vehicle(EntityRef const& character, EntityRef const& vehicle, i32 seat);

// An aid object as the framework hands it to the game: zeroed, and freed by
// tear_down_spawn_aid.
u64 new_spawn_aid();
void finish_spawn_aid(EntityRef const& vehicle, u64 aid);
// Frees the aid; one the game finished gets the game's teardown first.
void tear_down_spawn_aid(u64 aid, bool finished);

enum class WeaponDraw : u8 { NoInventory, NotFound, Equip, Script };
// Looks for the weapon in the character's inventory and, when it is there,
// draws it: through an equip request, or by setting it as the current one.
WeaponDraw draw_weapon(EntityRef const& character, u32 weapon);

bool delayed_condition_holds(u64 a, u64 b);
void delayed_follow_up(EntityRef const& entity, u64 a, u64 b);

}  // namespace zarvo
