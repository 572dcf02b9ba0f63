/*
 * Gives each game-event kind its text name through a table indexed by the kind's number.
 */
#include "shared/game_event.h"

#include "support/panic.h"

namespace zarvo {

namespace {
// Order follows the enum's numbers, so entry 3 is entered_vehicle for EnteredVehicle.
constexpr StringView kNames[kGameEventKinds] = {
    "player_spawned", "player_died",     "player_model_changed", "entered_vehicle",  "left_vehicle",
    "switched_seat",  "weapon_changed",  "wanted_level_changed", "interior_changed", "waypoint_set",
    "waypoint_cleared", "waypoint_reached", "zone_entered",      "zone_left",
};
}

StringView game_event_name(GameEventKind kind) {
    ZARVO_VERIFY_MSG(usize(kind) < kGameEventKinds, "index out of range");
    return kNames[usize(kind)];
}

}  // namespace zarvo
