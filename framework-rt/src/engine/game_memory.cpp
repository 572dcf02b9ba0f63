/*
 * Both functions read the host link on each call and keep no copy.
 */
#include "engine/game_memory.h"

#include "link/host_link.h"
#include "win32/game_imports.h"

namespace zarvo {

u64 game_base() { return ZARVO_LINK.game_base; }

bool game_places_usable() { return ZARVO_LINK.game_base != 0 && ZARVO_LINK.game_timestamp == kKnownGameBuild; }

}  // namespace zarvo
