// What WaitForSingleObject takes and answers, for the module's own threads.
#pragma once

#include "support/platform.h"

namespace zarvo {

inline constexpr u32 kWaitObject0 = 0;
inline constexpr u32 kWaitTimeout = 0x102;
inline constexpr u32 kWaitInfinite = 0xFFFFFFFF;

}  // namespace zarvo
