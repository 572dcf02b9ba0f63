// Action names queued from any thread, run later on the home thread.
#pragma once

#include "support/string_view.h"

namespace zarvo {

// Result codes of zarvo_queue_action.
enum QueueResult : i32 {
    kQueued = 0,
    kNoSuchAction = -1,
    kModuleStopped = -2,
    kLinkNotReady = -3,
    kNameNotUtf8 = -4,
};

i32 queue_action(StringView name);

struct Runtime;
class PressList;
// Moves every queued name out and adds the matching actions to the frame's
// presses; names no action has are logged, once per queued copy, up to ten
// lines in 5 s; past them they are counted and the count said once the
// next 5 s begin.
void drain_name_queue(Runtime& runtime, PressList& presses, u64 now_ms);

}  // namespace zarvo
