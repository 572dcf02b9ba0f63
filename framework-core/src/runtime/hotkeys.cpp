/*
 * Turns key states into presses and presses into action runs or menu toggles. collect_presses
 * reports a key on the frame it goes down, and run_pressed decides which of the frame's presses
 * may run beside an open menu. run_action calls the handler and parks an action whose model is
 * still streaming in waiting_actions. retry_waiting runs the parked ones again with their first
 * attempt time, so the wait has a fixed end.
 */
#include "runtime/hotkeys.h"

#include "keys/key_names.h"
#include "log/clock.h"
#include "log/log.h"
#include "menu/menu.h"
#include "profile/scope_timer.h"

namespace zarvo {

namespace {

// Stops a press from starting an action that is already parked, which would give it a second
// waiting entry.
bool is_waiting(Runtime const& runtime, usize index) {
    for (WaitingAction const& w : runtime.waiting_actions)
        if (w.action_index == index) return true;
    return false;
}

void index_bound_hotkeys(Runtime& runtime) {
    runtime.bound_hotkeys.clear();
    for (usize i = 0; i < runtime.hotkeys.size(); ++i)
        if (!runtime.hotkeys[i].bindings.is_empty()) runtime.bound_hotkeys.push(static_cast<u32>(i));
    // The count the index was built for; collect_presses rebuilds when the number of hotkeys
    // differs from it.
    runtime.bound_hotkeys_of = runtime.hotkeys.size();
}

// The first menu this action opens.
Optional<usize> menu_opened_by(Runtime const& runtime, usize action) {
    for (usize i = 0; i < runtime.menus.size(); ++i)
        if (runtime.menus[i].open_action && *runtime.menus[i].open_action == action) return i;
    return none;
}

}  // namespace

void collect_presses(Runtime& runtime, FrameInput const& input, PressList& presses) {
    u64 now_ms = input.now_ms();
    // Keys that another mod's menu takes are not this mod's: they are seen
    // (a key held when that menu closes is no press) but press nothing.
    // Asked at the first press only, so that a frame without one pays nothing.
    Optional<bool> keys_taken;
    // An action without a key is never down.
    if (runtime.bound_hotkeys_of != runtime.hotkeys.size()) index_bound_hotkeys(runtime);
    HotkeyState* hotkeys = runtime.hotkeys.data();
    for (u32 i : runtime.bound_hotkeys) {
        HotkeyState& hotkey = hotkeys[i];
        bool matches = false;
        for (KeyBinding const& binding : hotkey.bindings)
            if (binding_matches(input, binding)) {
                matches = true;
                break;
            }
        if (matches) {
            // released_once keeps the initial last_release_ms from being taken for a real release,
            // which could swallow a first press.
            bool bounce = hotkey.released_once && elapsed_since(now_ms, hotkey.last_release_ms) < kBounceMs;
            if (!hotkey.held && !bounce) {
                if (!keys_taken) keys_taken = foreign_menu_holds_input(runtime, now_ms);
                if (!*keys_taken) presses.add(i);
            }
            // Set even when the press was refused as a bounce or taken by another menu. Otherwise
            // a key that stays down would become a press some frames later.
            hotkey.held = true;
        } else if (hotkey.held) {
            hotkey.last_release_ms = now_ms;
            hotkey.released_once = true;
            hotkey.held = false;
        }
    }
}

void run_action(Runtime& runtime, usize index, u64 first_attempt_ms, u64 now_ms) {
    Action& action = runtime.actions[index];
    ModContext context = runtime.context(now_ms);
    ScopeTimer timer(runtime.settings.profile_actions);
    ErrorOr<void> result = action.handler(context);
    if (timer.on()) timer.record(runtime.guard, runtime.shared, format("action:{}", action.name.view()).view());
    if (!result.is_error()) {
        // Equal times mark the first attempt, so an action that succeeds at once logs nothing.
        if (first_attempt_ms != now_ms)
            log_format("action `{}` done after waiting {} ms", action.name.view(),
                       elapsed_since(now_ms, first_attempt_ms));
        return;
    }
    Error const& error = result.error();
    if (error.kind() == Error::Kind::ModelStreaming) {
        // With a model_wait_ms of 5000 and a first attempt at 1000, a retry at 5999 is parked
        // again and one at 6000 fails with the timeout error.
        if (elapsed_since(now_ms, first_attempt_ms) < runtime.settings.model_wait_ms) {
            if (first_attempt_ms == now_ms) log_format("action `{}`: waiting for a model to stream in", action.name.view());
            // Keeps the first attempt's time, not now_ms; otherwise the wait would start over with
            // each retry.
            runtime.waiting_actions.push(WaitingAction{index, first_attempt_ms});
        } else {
            log_format("action `{}` failed: {}", action.name.view(), Error::model_timeout());
        }
        return;
    }
    log_format("action `{}` failed: {}", action.name.view(), error);
}

void retry_waiting(Runtime& runtime, u64 now_ms) {
    // Moved to a local first, because run_action may push the same action back onto
    // waiting_actions while this loop runs.
    Vector<WaitingAction> waiting = std::move(runtime.waiting_actions);
    for (WaitingAction const& w : waiting) run_action(runtime, w.action_index, w.first_attempt_ms, now_ms);
}

void run_pressed(Runtime& runtime, PressList const& presses, FrameInput& input) {
    u64 now_ms = input.now_ms();
    // A hotkey a menu's action shares runs its other actions too, whether
    // the press opens the menu or closes it: "both will run" holds.
    Vector<usize> beside_menu;
    // Settled for all presses before any menu is toggled, since the second loop changes which
    // menus are open. If actions 3 and 7 share a press and 7 opens a menu, 3 is noted here and
    // runs whichever of them comes first.
    for (usize p = 0; p < presses.size(); ++p) {
        usize index = presses[p];
        if (menu_opened_by(runtime, index)) continue;
        for (usize q = 0; q < presses.size(); ++q)
            if (menu_opened_by(runtime, presses[q]) && shares_menu_press(runtime, input, index, presses[q])) {
                beside_menu.push(index);
                break;
            }
    }
    for (usize p = 0; p < presses.size(); ++p) {
        usize index = presses[p];
        if (Optional<usize> menu = menu_opened_by(runtime, index)) {
            toggle_menu(runtime, *menu, input);
            continue;
        }
        // any_menu_open is asked again for each press, so a menu opened earlier in this loop holds
        // back later actions that are not in beside_menu.
        if ((any_menu_open(runtime) && !beside_menu.contains(index)) || is_waiting(runtime, index)) continue;
        run_action(runtime, index, now_ms, now_ms);
    }
}

}  // namespace zarvo
