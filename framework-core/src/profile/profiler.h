// Time spent in named scopes (actions, event handlers, commands, the timer
// steps), reported to the log every profile_ms milliseconds.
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

void profile_record(Profiler& profiler, StringView name, u64 elapsed_us);

// Writes the report when one is due and starts counting afresh.
void profile_report(Profiler& profiler, u64 now_ms);

// One report line for a scope, "profile: " included.
void format_profile_line(StringBuilder& out, ProfileScope const& scope);

}  // namespace zarvo
