#include "runtime/frame_tick.h"

#include "engine/game_access.h"
#include "link/host_link.h"
#include "log/clock.h"
#include "log/log.h"
#include "menu/menu.h"
#include "profile/scope_timer.h"
#include "runtime/action_queue.h"
#include "runtime/bus_slot.h"
#include "runtime/hotkeys.h"
#include "runtime/player_services.h"
#include "runtime/unload_scenes.h"
#include "schedule/timers.h"
#include "storage/saved_settings.h"

namespace zarvo {

namespace {

// After this long without a call from the home thread, another thread may take over.
constexpr u64 kHomeAliveMs = 501;
constexpr u64 kForeignPressMaxAgeMs = 2000;
constexpr usize kMaxForeignThreads = 8;
constexpr u32 kLoggedHomeMoves = 5;

// Actions run on one home thread. Returns false when the call comes from a
// foreign thread while the home thread is alive: its presses wait for the
// home thread.
bool settle_home_thread(Runtime& runtime, u32 thread, u64 now_ms, PressList& presses) {
    // After an early start no thread is home yet: the first caller settles
    // it. That is not a move of the home thread.
    if (runtime.home_thread == 0) runtime.home_thread = thread;
    if (thread != runtime.home_thread && elapsed_since(now_ms, runtime.last_home_call_ms) < kHomeAliveMs) {
        for (usize i = 0; i < presses.size(); ++i) {
            bool queued = false;
            for (ForeignPress const& f : runtime.foreign_presses) queued = queued || f.action_index == presses[i];
            if (!queued) runtime.foreign_presses.push(ForeignPress{presses[i], now_ms});
        }
        if (!runtime.foreign_threads.contains(thread) && runtime.foreign_threads.size() < kMaxForeignThreads) {
            runtime.foreign_threads.push(thread);
            log_format("the cheat-input handler also ran on thread {}; presses seen there are queued for the home thread",
                       thread);
        }
        return false;
    }
    u32 switches_before = runtime.home_switches;
    if (thread != runtime.home_thread) {
        runtime.home_thread = thread;
        ++runtime.home_switches;
    }
    runtime.last_home_call_ms = now_ms;
    // Nothing queued elsewhere: the frame's own presses stand as they are.
    if (runtime.foreign_presses.is_empty() && runtime.home_switches == switches_before) return true;

    PressList merged;
    usize dropped = 0;
    for (ForeignPress const& f : runtime.foreign_presses) {
        if (elapsed_since(now_ms, f.time_ms) <= kForeignPressMaxAgeMs)
            merged.add(f.action_index);
        else
            ++dropped;
    }
    runtime.foreign_presses.clear();
    for (usize i = 0; i < presses.size(); ++i) merged.add(presses[i]);
    presses = std::move(merged);

    if (runtime.home_switches != switches_before && runtime.home_switches <= kLoggedHomeMoves)
        log_format("actions now run on thread {} (the previous one stopped calling)", thread);
    if (dropped > 0)
        log_format("dropped {} hotkey press(es) queued on another thread for over {} ms", dropped,
                   kForeignPressMaxAgeMs);
    return true;
}

// Start hooks wait for the player character; each runs once.
void run_start_hooks(Runtime& runtime, u64 now_ms) {
    if (runtime.pending_start_hooks.is_empty() || player_character().is_error()) return;
    // Taken out of the runtime before running, so a hook that fails is logged and not tried again.
    Vector<Hook> hooks = std::move(runtime.pending_start_hooks);
    for (usize i = 0; i < hooks.size(); ++i) {
        Hook hook = std::move(hooks[i]);
        ModContext context = runtime.context(now_ms);
        ErrorOr<void> result = hook(context);
        if (result.is_error()) log_format("start hook failed: {}", result.error());
    }
}

// A closed menu that has nothing left to do: its update and its input would
// change nothing.
bool menu_at_rest(Menu const& menu, u64 now_ms) {
    return !menu.is_open() && !menu.prompt && !menu.was_open && menu.typed.is_empty() &&
           now_ms >= menu.block_until_ms && (menu.cannot_show || shows_top_page(menu, menu.last_sent));
}

void update_menus(Runtime& runtime, u64 now_ms) {
    bool resting = true;
    for (usize i = 0; i < runtime.menus.size(); ++i) {
        menu_update(runtime, i, now_ms);
        resting = resting && menu_at_rest(runtime.menus[i], now_ms);
    }
    runtime.menus_resting = resting;
}

}  // namespace

void frame_tick(Runtime& runtime, u64 now_ms) {
    runtime.last_tick_ms = now_ms;
    // Steps with nothing to do are skipped here, before their call and
    // their borrow of the shared state: an idle tick pays only for the checks.
    SharedState const& state = runtime.shared;
    if (state.bus.attachment) bus_heartbeat_step(runtime, now_ms);
    FrameInput input = FrameInput::read(now_ms);
    PressList presses;
    collect_presses(runtime, input, presses);
    drain_name_queue(runtime, presses, now_ms);
    if (!runtime.menus_resting) menu_input(runtime, input, presses);

    u32 thread = ZARVO_LINK.current_thread_id.get()();
    if (!settle_home_thread(runtime, thread, now_ms, presses)) return;
    show_settings_save_failure();

    if (state.bus.attachment && scenes_left_for(*state.bus.attachment)) adopt_left_scenes(runtime, now_ms);
    FrameSteps const& steps = state.steps;
    if (state.services.active || state.store.pending) {
        Exclusive<SharedState> shared(runtime.guard, runtime.shared);
        PlayerServices& services = shared->services;
        if (services.active) maintain_player_services(services, now_ms);
        if (steps.store_save) steps.store_save(shared->store, now_ms);
        if (services.active) serve_world_requests(services, now_ms);
    }
    run_start_hooks(runtime, now_ms);
    ScopeTimer timers_scope(runtime.settings.profile_actions);
    fire_timers(runtime.guard, runtime.shared, now_ms);
    // Subscriptions and game or entity handlers all bring in the bus events;
    // an event step is there exactly when its handlers are.
    if (steps.bus_events) {
        bool const has_handlers = steps.game_events != nullptr || steps.entity_events != nullptr;
        if (has_handlers || !runtime.bus_subscriptions.is_empty()) steps.bus_events(runtime, now_ms, has_handlers);
        // A switched-off step still runs: it forgets what it had sampled.
        if (steps.game_events) steps.game_events(runtime, now_ms);
        if (steps.entity_events) steps.entity_events(runtime, now_ms);
    }
    timers_scope.record(runtime.guard, runtime.shared, "timers");
    if (!runtime.waiting_actions.is_empty()) retry_waiting(runtime, now_ms);
    // What could open a menu wakes the menus.
    if (presses.size() != 0 || runtime.open_menu_request || state.prompt_request || state.prompt_close_request)
        runtime.menus_resting = false;
    if (presses.size() != 0) run_pressed(runtime, presses, input);
    if (runtime.open_menu_request) open_requested_menu(runtime, input);
    if (state.prompt_request) steps.prompt->show_request(runtime, input);
    if (!runtime.menus_resting) update_menus(runtime, now_ms);
    // Without a menu no prompt can be up: a close request is spent here.
    if (runtime.menus.is_empty()) runtime.shared.prompt_close_request = false;
    if (steps.images_update && (!state.images.items.is_empty() || !runtime.image_layer.last_sent.is_empty()))
        steps.images_update(runtime.image_layer, runtime.shared.images);
    if (state.profiler.profile_ms != 0 && !state.profiler.scopes.is_empty()) {
        Exclusive<SharedState> shared(runtime.guard, runtime.shared);
        profile_report(shared->profiler, now_ms);
    }
}

}  // namespace zarvo
