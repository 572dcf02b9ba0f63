// Actions on a runtime that a test builds by hand: registered with their
// hotkeys, as the start sequence registers a mod's actions.
#pragma once

#include <vector>

#include "shared/runtime.h"

namespace zarvo::testing {

// Returns the action's index.
inline usize add_action(Runtime& runtime, char const* name, ActionHandler handler,
                        std::vector<KeyBinding> const& bindings = {}) {
    usize index = runtime.actions.size();
    Vector<String> warnings;
    runtime.actions.register_action(StringView::from_c_string(name), {}, std::move(handler), warnings);
    HotkeyState state;
    for (KeyBinding const& b : bindings) state.bindings.push(b);
    runtime.hotkeys.push(std::move(state));
    return index;
}

}  // namespace zarvo::testing
