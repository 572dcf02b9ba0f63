// Firing the mod's timers once per frame, on the home thread.
#pragma once

#include "shared/mod_context.h"

namespace zarvo {

// Runs every timer due at `now_ms` once, earliest due first (ties by id),
// with the state guard free; keeps those that ask to be kept.
void fire_timers(StateGuard& guard, SharedState& state, u64 now_ms);

}  // namespace zarvo
