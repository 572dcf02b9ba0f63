// Stopping this copy for a hot reload.
#pragma once

#include "support/platform.h"

namespace zarvo {

// 0 stopped a running framework, 1 nothing to stop, -1 kept busy.
i32 unload();

// After an unload that answered 0, before the host discards the module:
// takes this copy's scenes out of the game's movie store (two teardown
// steps a second apart) and gives back everything the copy allocated, so
// that a hot reload leaves nothing behind. A framework that stays busy is
// left as it is.
void release_unloaded_copy();

}  // namespace zarvo
