// Everything one running copy of the framework owns. Built by the start
// sequence, driven by the frame tick; lives until the host discards the
// module (an unloaded copy keeps it).
#pragma once

#include "config/config.h"
#include "config/settings.h"
#include "support/string.h"
#include "support/vector.h"

namespace zarvo {

struct Runtime {
    String mod_id;
    String mod_version;
    // Names of the registered actions, in registration order.
    Vector<String> action_names;
    // The thread whose hook calls run the tick; 0 after an early start until
    // the first frame settles it.
    u32 home_thread_id = 0;
    u64 last_tick_ms = 0;
    FrameworkSettings settings;
    // The merged configuration; the mod's run-time readers use it.
    Config config;
};

}  // namespace zarvo
