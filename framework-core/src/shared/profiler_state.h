// The profiler's scopes as the runtime holds them; recording and the report
// are in profile/.
#pragma once

#include "support/string.h"
#include "support/vector.h"

namespace zarvo {

struct ProfileScope {
    String name;
    u64 count = 0;
    u64 total_us = 0;
    u64 min_us = ~u64(0);
    u64 max_us = 0;
};

struct Profiler {
    Vector<ProfileScope> scopes;  // in order of first use
    u64 last_report_ms = 0;       // 0: no period started yet
    bool profile_actions = false;
    u64 profile_ms = 0;
};

}  // namespace zarvo
