// Everything one running copy of the framework owns. Built by the start
// sequence, driven by the frame tick; lives until the host discards the
// module (an unloaded copy keeps it).
#pragma once

#include "config/settings.h"
#include "shared/action_registry.h"
#include "shared/event_state.h"
#include "shared/image_list.h"
#include "shared/menu_state.h"
#include "shared/mod_definition.h"
#include "support/string.h"
#include "support/vector.h"

namespace zarvo {

// Per-action hotkey state, in action-table order.
struct HotkeyState {
    Vector<KeyBinding> bindings;  // effective, after [keys]
    bool held = false;            // down in the last frame
    bool released_once = false;   // last_release_ms is set
    u64 last_release_ms = 0;
};

struct WaitingAction {
    usize action_index;
    u64 first_attempt_ms;
};

struct ForeignPress {
    u64 action_index;
    u64 time_ms;
};

struct Runtime {
    // The last player sample and the times of the last event checks.
    GameEventState events;

    // The mod's identity.
    String id;
    String version;
    String author;
    String description;
    String detail;

    ActionRegistry actions;

    Vector<GameEventHandler> game_event_handlers;
    Vector<KindHandler<EntityCreatedHandler>> entity_created_handlers;
    Vector<KindHandler<EntityRemovedHandler>> entity_removed_handlers;

    Vector<HotkeyState> hotkeys;
    // The actions that have hotkeys, in action order: the frame's key walk
    // looks at these alone. Made again when `hotkeys` grows; a hotkey's
    // bindings are fixed once the runtime runs.
    Vector<u32> bound_hotkeys;
    usize bound_hotkeys_of = 0;  // the size of `hotkeys` it was made for
    Vector<ForeignPress> foreign_presses;
    Vector<u32> foreign_threads;

    // The thread whose calls run actions; 0 after an early start until the
    // first frame settles it.
    u64 last_home_call_ms = 0;
    u32 home_thread = 0;
    u32 home_switches = 0;

    Vector<WaitingAction> waiting_actions;  // actions waiting for a model to stream in

    Vector<EventSubscription> bus_subscriptions;  // in registration order

    Vector<Hook> pending_start_hooks;
    Vector<Hook> unload_hooks;
    ThreadCheck thread_check;
    // An unload stopped this copy but a thread of the mod was still running.
    bool unload_unfinished = false;

    Vector<Menu> menus;        // one per menu page of the definition, in its order
    // Set by the tick when every menu is closed with nothing left to send,
    // block or tell; the tick then skips the menus until something could
    // open one (a press, a request). Whatever changes a menu elsewhere
    // clears it.
    bool menus_resting = false;
    bool open_menu_request = false;  // the frame opens the first menu after running the actions
    ImageLayer image_layer;

    FrameworkSettings settings;

    // What callbacks reach through their ModContext, behind its guard.
    StateGuard guard;
    SharedState shared;

    u64 last_tick_ms = 0;

    ModContext context(u64 now_ms) { return ModContext(guard, shared, now_ms); }
};

}  // namespace zarvo
