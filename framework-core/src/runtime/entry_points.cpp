/*
 * Receives the calls that enter the module from outside and lets one at a time reach the runtime
 * through the busy flag. The first hook step starts the runtime unless zarvo_early_init already
 * did, and later steps tick it. Both return at once when the flag is taken, so a nested or
 * simultaneous call does no frame work.
 */
#include "runtime/entry_points.h"

#include "link/link.h"
#include "log/clock.h"
#include "runtime/action_queue.h"
#include "runtime/frame_tick.h"
#include "runtime/lifecycle.h"
#include "runtime/start.h"
#include "runtime/unload.h"

using namespace zarvo;

namespace {

void start_in(StartMode mode) {
    StartOutcome outcome = start(mode);
    // Installed before the state is published, so that Running is not seen while runtime() has yet
    // to be set.
    install_runtime(outcome.runtime);
    set_lifecycle(outcome.state);
}

}  // namespace

extern "C" void ZARVO_WINAPI zarvo_hook_step() {
    refresh_game_table();
    if (!try_take_busy()) return;
    switch (lifecycle()) {
        case Lifecycle::NotStarted: {
            mark_link_active();
            // An unready link may have no thread-id cell yet; the start then
            // ends at once without needing the id.
            u32 thread_id = link_ready() ? ZARVO_LINK.current_thread_id.get()() : 0;
            // A call that starts the runtime does not tick it as well; ticking begins with the
            // next step.
            start_in({false, thread_id});
            break;
        }
        case Lifecycle::Running: frame_tick(*runtime(), now_micros() / 1000); break;
        case Lifecycle::Stopped: break;
    }
    release_busy();
}

ZARVO_EXPORT void ZARVO_WINAPI zarvo_early_init() {
    refresh_game_table();
    if (!try_take_busy()) return;
    if (lifecycle() == Lifecycle::NotStarted) {
        mark_link_active();
        // No thread id is passed here; the first frame tick makes its own thread the home thread.
        start_in({true, 0});
    }
    release_busy();
}

ZARVO_EXPORT i32 ZARVO_WINAPI zarvo_unload() {
    i32 result = unload();
    // A refused unload leaves the copy in place, as it may still be in use.
    if (result == 0) release_unloaded_copy();
    return result;
}

ZARVO_EXPORT i32 ZARVO_WINAPI zarvo_queue_action(char const* name, u64 size) {
    // With size 0 the pointer is not used, so it may be null.
    return queue_action(StringView(size == 0 ? "" : name, size));
}
