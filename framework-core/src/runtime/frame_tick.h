// One frame of framework work, run from the hook on the game's thread.
#pragma once

#include "shared/runtime.h"

namespace zarvo {

void frame_tick(Runtime& runtime, u64 now_ms);

}  // namespace zarvo
