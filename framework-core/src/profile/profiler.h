// Time spent in named scopes (actions, event handlers, commands, the timer
// steps), reported to the log every profile_ms milliseconds.
#pragma once

#include "shared/profiler_state.h"

namespace zarvo {

void profile_record(Profiler& profiler, StringView name, u64 elapsed_us);

// Writes the report when one is due and starts counting afresh.
void profile_report(Profiler& profiler, u64 now_ms);

// One report line for a scope, "profile: " included.
void format_profile_line(StringBuilder& out, ProfileScope const& scope);

}  // namespace zarvo
