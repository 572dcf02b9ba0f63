#include "runtime/frame_tick.h"

namespace zarvo {

void frame_tick(Runtime& runtime, u64 now_ms) {
    // The frame's steps (input, hotkeys, timers, menus) attach here as their
    // subsystems land; until then a running copy only keeps time.
    runtime.last_tick_ms = now_ms;
}

}  // namespace zarvo
