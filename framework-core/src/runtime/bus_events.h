// Bus events for the frame: what the subscriptions of the mod's definition
// bring in (ModDefinition::subscribe fills the step).
#pragma once

#include "shared/runtime.h"

namespace zarvo {

// Reads new events (the local ones first) and runs the matching
// subscriptions. A mod without subscriptions reads nothing; with game or
// entity handlers it still drops its local events and catches up with the
// ring, so that a later subscription never sees stale events.
void bus_events(Runtime& runtime, u64 now_ms, bool has_game_or_entity_handlers);

}  // namespace zarvo
