// What game-event and entity handlers receive, the zones a mod declares,
// and the handler objects.
#pragma once

#include "engine/entity_ref.h"
#include "shared/mod_context.h"
#include "shared/zone.h"
#include "support/string.h"

namespace zarvo {

// The numbers are the kinds' fixed numbers.
enum class GameEventKind : u8 {
    PlayerSpawned = 0,
    PlayerDied = 1,
    PlayerModelChanged = 2,
    EnteredVehicle = 3,
    LeftVehicle = 4,
    SwitchedSeat = 5,
    WeaponChanged = 6,
    WantedLevelChanged = 7,
    InteriorChanged = 8,
    WaypointSet = 9,
    WaypointCleared = 10,
    WaypointReached = 11,
    ZoneEntered = 12,
    ZoneLeft = 13,
};
inline constexpr usize kGameEventKinds = 14;

// "player_spawned", "player_died", ...
StringView game_event_name(GameEventKind kind);

enum SeatRole : u8 { kDriverRole = 0, kPassengerRole = 1, kNoSeatRole = 2 };

// One event; only the fields of its kind are filled, the rest stay zero.
struct GameEvent {
    GameEventKind kind;
    // player_spawned: the character; entered_vehicle and switched_seat: the
    // vehicle; left_vehicle: the vehicle left.
    EntityRef entity{};
    // Seats: entered_vehicle has the new, left_vehicle the old, switched_seat
    // both.
    u8 old_role = kNoSeatRole;
    u8 old_seat = 0;
    u8 new_role = kNoSeatRole;
    u8 new_seat = 0;
    u64 old_model = 0;
    u64 new_model = 0;
    bool old_armed = false;
    bool new_armed = false;
    u32 old_weapon = 0;
    u32 new_weapon = 0;
    u32 old_wanted = 0;
    u32 new_wanted = 0;
    bool old_inside = false;
    bool new_inside = false;
    u32 old_interior = 0;
    u32 new_interior = 0;
    // waypoint_set and waypoint_reached.
    float x = 0;
    float y = 0;
    String zone;  // zone_entered, zone_left
};

// What a removed handler learns of an entity that is gone.
struct RemovedEntity {
    bool model_known;
    u64 model;
    EntityRef entity;  // its old pointer, handle and kind
};

using GameEventHandler = Callback<ErrorOr<void>(ModContext&, GameEvent const&)>;
using EntityCreatedHandler = Callback<ErrorOr<void>(ModContext&, EntityRef const&)>;
using EntityRemovedHandler = Callback<ErrorOr<void>(ModContext&, RemovedEntity const&)>;

template <typename Handler>
struct KindHandler {
    u8 kind;
    Handler handler;
};

}  // namespace zarvo
