#include "runtime/unload.h"

#include "link/link.h"
#include "log/log.h"
#include "log/clock.h"
#include "menu/menu.h"
#include "runtime/bus_events.h"
#include "runtime/lifecycle.h"
#include "runtime/runtime.h"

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
    // Menus leave the screen without telling anyone: a prompt is dropped
    // unanswered, providers hear no event.
    for (Menu& menu : running.menus) {
        menu.prompt.reset();
        menu.pages.clear();
        menu.typed.clear();
        update_menu_movie(menu);
    }
    {
        Exclusive<SharedState> shared(running.guard, running.shared);
        withdraw_exports(*shared);
    }
    log_line("unloaded");
    release_busy();
    return 0;
}

}  // namespace zarvo
