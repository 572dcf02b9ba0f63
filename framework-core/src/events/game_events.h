// The two event steps of the frame tick: sampling the player into game
// events, and scanning the entity pools into created and removed entities.
// Home thread only; handlers run with the state guard free.
#pragma once

#include "shared/runtime.h"

namespace zarvo {

// At most every 100 ms, and only for a mod with game-event handlers.
void sample_game_events(Runtime& runtime, u64 now_ms);
// At most every 250 ms, and only for a mod with entity handlers.
void scan_entities(Runtime& runtime, u64 now_ms);

}  // namespace zarvo
