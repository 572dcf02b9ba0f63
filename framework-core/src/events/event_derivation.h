// Turning two player samples into game events: the change records in their
// fixed order, the waypoint reached, and the zones entered and left.
#pragma once

#include "shared/event_state.h"
#include "shared/zone.h"

namespace zarvo {

// Events from `before` to `after` (both with a player), in delivery order.
// Updates the reached waypoint and the zones the player is in.
Vector<GameEvent> derive_game_events(PlayerSnapshot const& before, PlayerSnapshot const& after,
                                     GameEventState& state, Vector<Zone> const& zones);

}  // namespace zarvo
