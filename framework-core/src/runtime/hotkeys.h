// Turning key presses and queued names into action runs.
#pragma once

#include "shared/key_presses.h"

namespace zarvo {

void collect_presses(Runtime& runtime, FrameInput const& input, PressList& presses);
void run_action(Runtime& runtime, usize index, u64 first_attempt_ms, u64 now_ms);
void retry_waiting(Runtime& runtime, u64 now_ms);
// A press of a menu's action toggles it with the frame's input.
void run_pressed(Runtime& runtime, PressList const& presses, FrameInput& input);

}  // namespace zarvo
