// Sampling the player: what game events compare.
#pragma once

#include "shared/event_state.h"

namespace zarvo {

// Reads every field from the game; a read that fails leaves its field
// empty. No player character, or one whose handle does not resolve, gives
// an empty snapshot.
PlayerSnapshot sample_player();

}  // namespace zarvo
