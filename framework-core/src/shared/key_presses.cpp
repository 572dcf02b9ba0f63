/*
 * Tells whether a combination now down for one action is also bound to the menu action.
 */
#include "shared/key_presses.h"

namespace zarvo {

bool shares_menu_press(Runtime const& runtime, FrameInput const& input, usize action, usize menu_action) {
    // Otherwise an action's own bindings would match themselves.
    if (action == menu_action) return false;
    for (KeyBinding const& binding : runtime.hotkeys[action].bindings) {
        if (!binding_matches(input, binding)) continue;
        for (KeyBinding const& menu_binding : runtime.hotkeys[menu_action].bindings)
            if (menu_binding == binding) return true;
    }
    return false;
}

}  // namespace zarvo
