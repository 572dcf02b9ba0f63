// A mod's timer: its callback, its id and when it is due.
#pragma once

#include "shared/callback.h"

namespace zarvo {

class ModContext;

// A timer's answer: whether to keep it, and when it is due next.
struct TimerOutcome {
    bool keep;
    u64 next_due_ms;
};
using TimerCallback = Callback<TimerOutcome(ModContext&, u64 now_ms)>;

inline constexpr u64 kNoTimerDue = ~u64(0);

struct Timer {
    TimerCallback callback;
    u64 id;
    u64 due_ms;
};

}  // namespace zarvo
