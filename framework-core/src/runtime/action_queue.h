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

// Names waiting for the next drain (the drain arrives with hotkey dispatch).
usize queued_action_count();

}  // namespace zarvo
