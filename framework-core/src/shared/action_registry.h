// The mod's named actions: registered once at start, bound to hotkeys from
// their defaults and the [keys] section, looked up by name.
#pragma once

#include "config/config.h"
#include "keys/key_binding.h"
#include "shared/callback.h"
#include "support/result.h"

namespace zarvo {

class ModContext;
using ActionHandler = Callback<ErrorOr<void>(ModContext&)>;

struct Action {
    String name;
    Vector<KeyBinding> default_bindings;
    ActionHandler handler;
};

class ActionRegistry {
public:
    // Adds the action, or a warning when its name is malformed or taken (the
    // handler is then destroyed). The caller sees which by size().
    void register_action(StringView name, Vector<KeyBinding> default_bindings, ActionHandler handler,
                         Vector<String>& warnings);

    usize size() const { return actions_.size(); }
    Action& operator[](usize index) { return actions_[index]; }
    Action const& operator[](usize index) const { return actions_[index]; }
    Action const* begin() const { return actions_.begin(); }
    Action const* end() const { return actions_.end(); }

    // The first action with exactly these bytes.
    Optional<usize> find_action(StringView name) const;

private:
    Vector<Action> actions_;
};

// Effective bindings per action, in table order, from the defaults and
// [keys]; each list holds a binding at most once. Warnings are appended;
// past `keep` entries of `warnings`, a name no action has is counted in
// `dropped` (for cap_warnings) without its text.
Vector<Vector<KeyBinding>> apply_key_overrides(ActionRegistry const& registry, Config const& config, u16 mod_count,
                                               Vector<String>& warnings, usize keep = usize(-1),
                                               usize* dropped = nullptr);

bool is_valid_action_name(StringView name);
// A list of bindings as [keys] and a mod's defaults write it: "none" or
// "unbound", or comma-separated bindings. The first problem rejects it all.
ErrorOr<Vector<KeyBinding>, StringView> parse_override(StringView raw);

}  // namespace zarvo
