// The framework's monotonic clock, from the host's performance counter.
#pragma once

#include "support/platform.h"

namespace zarvo {

u64 now_micros();
inline u64 now_ms() { return now_micros() / 1000; }

// Pure conversion used by now_micros: counter * 1e6 / frequency without
// overflow; a frequency of zero or below gives 0.
u64 ticks_to_micros(i64 counter, i64 frequency);

// Difference of two times, never below 0.
constexpr u64 elapsed_since(u64 now, u64 then) { return now > then ? now - then : 0; }

}  // namespace zarvo
