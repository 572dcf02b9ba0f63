#include "runtime/unload.h"

#include "link/link.h"
#include "log/clock.h"
#include "log/log.h"
#include "menu/menu.h"
#include "runtime/bus_slot.h"
#include "runtime/incoming_call.h"
#include "runtime/lifecycle.h"
#include "runtime/unload_scenes.h"
#include "shared/runtime.h"
#include "storage/file_writer.h"
#include "win32/focus_watch.h"

namespace zarvo {

namespace {

constexpr u32 kBusyWaits = 250;

// The one place that waits for `busy`; it never steals the flag.
bool wait_for_busy() {
    u32 waits = 0;
    while (!try_take_busy()) {
        if (waits == kBusyWaits) return false;
        ZARVO_LINK.sleep.get()(1);
        ++waits;
    }
    return true;
}

// The framework's own threads (the file writer, the focus watcher, the
// log's flusher) are out of the module before the host may discard it.
bool end_framework_threads() { return end_file_writer() && end_focus_watch() && log_close(); }

// The host discards the module after a success: while a thread of the mod
// may still run the module's code, the answer is the busy one, and a later
// call finishes the unload once the thread has ended.
i32 finish(Runtime& running) {
    if (running.thread_check && running.thread_check()) {
        if (!running.unload_unfinished)
            log_line("unloading: a thread of the mod is still running; unload again once it has ended");
        running.unload_unfinished = true;
        return -1;
    }
    running.unload_unfinished = false;
    log_line("unloaded");
    // The next copy opens the log anew; this copy's handle goes with it.
    if (end_framework_threads()) return 0;
    running.unload_unfinished = true;
    return -1;
}

void take_off_screen(Runtime& running) {
    // Menus leave the screen without telling anyone: a prompt is dropped
    // unanswered, providers hear no event.
    for (Menu& menu : running.menus) {
        discard_prompt(running, menu);
        menu.pages.clear();
        menu.typed.clear();
        update_menu_movie(menu);
    }
    running.shared.prompt_request.reset();
    running.shared.images.items.clear();
    ++running.shared.images.revision;
    if (running.shared.steps.images_off) running.shared.steps.images_off(running.image_layer);
}

}  // namespace

i32 unload() {
    if (!link_ready()) return 1;
    if (!wait_for_busy()) return -1;
    Lifecycle was = lifecycle();
    set_lifecycle(Lifecycle::Stopped);
    if (was != Lifecycle::Running) {
        Runtime* stopped = runtime();
        i32 result = stopped != nullptr && stopped->unload_unfinished ? finish(*stopped) : 1;
        if (result == 1 && !end_framework_threads()) result = -1;
        release_busy();
        return result;
    }
    u64 now = now_ms();
    log_line("unloading: a hot-reload host stops this copy of the mod");
    Runtime& running = *runtime();
    // Each hook runs once: the list is taken out before the first one runs,
    // and a hook is destroyed right after it ran.
    Vector<Hook> hooks = std::move(running.unload_hooks);
    for (usize i = 0; i < hooks.size(); ++i) {
        Hook hook = std::move(hooks[i]);
        ModContext context = running.context(now);
        ErrorOr<void> result = hook(context);
        if (result.is_error()) log_format("unload hook failed: {}", result.error());
    }
    take_off_screen(running);
    // The slot itself stays and stops counting as running five seconds
    // after the last frame.
    {
        Exclusive<SharedState> shared(running.guard, running.shared);
        withdraw_exports(*shared);
    }
    i32 result = finish(running);
    release_busy();
    return result;
}

void release_unloaded_copy() {
    if (!link_ready() || !wait_for_busy()) return;
    Runtime* stopped = runtime();
    if (lifecycle() == Lifecycle::Stopped && stopped != nullptr && !stopped->unload_unfinished) {
        // The game lets go of every aid before its memory goes; the scenes
        // go to the next copy, which retires them on its home thread.
        tear_down_spawn_aids(stopped->shared.services);
        (void)leave_scenes(*stopped);
        install_runtime(nullptr);
        destroy(stopped);
        release_installed_exports();
    }
    release_busy();
}

}  // namespace zarvo
