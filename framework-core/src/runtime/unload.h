// Stopping this copy for a hot reload.
#pragma once

#include "support/platform.h"

namespace zarvo {

// 0 stopped a running framework, 1 nothing to stop, -1 kept busy.
i32 unload();

// After an unload that answered 0, before the host discards the module:
// the game's teardown of every spawn aid still held, the copy's scenes
// handed on to the next copy of the mod (which takes them out of the
// game's store), and everything else the copy allocated given back, so
// that a hot reload leaves nothing behind. Never waits beyond `busy`; a
// framework that stays busy is left as it is.
void release_unloaded_copy();

}  // namespace zarvo
