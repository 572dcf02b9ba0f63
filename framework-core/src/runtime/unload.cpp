#include "runtime/unload.h"

#include "link/link.h"
#include "log/log.h"
#include "runtime/lifecycle.h"

namespace zarvo {

namespace {
constexpr u32 kBusyWaits = 250;
}

i32 unload() {
    if (!link_ready()) return 1;
    // The only place that waits for `busy`; it never steals the flag.
    u32 waits = 0;
    while (!try_take_busy()) {
        if (waits == kBusyWaits) return -1;
        ZARVO_LINK.sleep.get()(1);
        ++waits;
    }
    Lifecycle was = lifecycle();
    set_lifecycle(Lifecycle::Stopped);
    if (was != Lifecycle::Running) {
        release_busy();
        return 1;
    }
    log_line("unloading: a hot-reload host stops this copy of the mod");
    log_line("unloaded");
    release_busy();
    return 0;
}

}  // namespace zarvo
