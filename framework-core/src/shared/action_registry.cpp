/*
 * Keeps a mod's actions in registration order and works out the key bindings that each one ends up
 * with. Registration turns malformed and repeated names into warnings, so a name leads to at most
 * one entry. Computing the bindings walks that table, lets a `[keys]` entry of the same name
 * replace the defaults once its text parses, then reports stray names and shared hotkeys. The
 * result is tied to the table by index alone, so an action registered afterwards has no entry in
 * it.
 */
#include "shared/action_registry.h"

#include "shared/checked_names.h"
#include "support/ascii.h"
#include "support/white_space.h"

namespace zarvo {

namespace {

// The first occurrence stays where it was: A, B, A becomes A, B.
Vector<KeyBinding> without_repeats(Vector<KeyBinding> const& bindings) {
    Vector<KeyBinding> unique;
    for (KeyBinding const& b : bindings)
        if (!unique.contains(b)) unique.push(b);
    return unique;
}

bool share_a_binding(Vector<KeyBinding> const& a, Vector<KeyBinding> const& b) {
    for (KeyBinding const& x : a)
        if (b.contains(x)) return true;
    return false;
}

}  // namespace

ErrorOr<Vector<KeyBinding>, StringView> parse_override(StringView raw) {
    StringView value = trim_white_space(raw);
    // Blank text is an error, not a way to unbind, so the caller falls back to the defaults.
    if (value.is_empty()) return StringView("empty key binding");
    // These words count only as the whole value; in a list such as `none, X` each piece goes to
    // parse_binding. The empty list is a success and means no hotkey.
    if (equals_ignoring_ascii_case(value, "none") || equals_ignoring_ascii_case(value, "unbound"))
        return Vector<KeyBinding>();
    Vector<KeyBinding> parsed;
    usize start = 0;
    for (;;) {
        usize comma = value.find(',', start);
        StringView piece = trim_white_space(value.substr(start, comma == StringView::npos ? StringView::npos : comma - start));
        // Catches `A,,B` and also a trailing comma: after `A,` the loop runs once more on an empty
        // rest.
        if (piece.is_empty()) return StringView("empty key binding");
        auto binding = parse_binding(piece);
        if (binding.is_error()) return binding_error_text(binding.error());
        parsed.push(binding.value());
        if (comma == StringView::npos) break;
        start = comma + 1;
    }
    return parsed;
}

bool is_valid_action_name(StringView name) { return is_action_name_text(name); }

void ActionRegistry::register_action(StringView name, Vector<KeyBinding> default_bindings, ActionHandler handler,
                                     Vector<String>& warnings) {
    if (!is_valid_action_name(name)) {
        warnings.push(format("action name `{}` is not lower-case letters, digits and `_`; not registered", name));
        return;
    }
    if (find_action(name)) {
        warnings.push(format("action `{}` registered twice; keeping the first", name));
        return;
    }
    actions_.push(Action{String(name), std::move(default_bindings), std::move(handler)});
}

// Actions are only ever appended, so an index found here stays right as more are registered.
Optional<usize> ActionRegistry::find_action(StringView name) const {
    for (usize i = 0; i < actions_.size(); ++i)
        if (actions_[i].name.view() == name) return i;
    return none;
}

Vector<Vector<KeyBinding>> apply_key_overrides(ActionRegistry const& registry, Config const& config, u16 mod_count,
                                               Vector<String>& warnings, usize keep, usize* dropped) {
    Vector<SectionEntry> overrides = section_entries(config, "keys");
    Vector<Vector<KeyBinding>> effective;
    for (Action const& action : registry) {
        // Points at the defaults until an override parses, then at `parsed`, which lives just long
        // enough to be copied below.
        Vector<KeyBinding> const* chosen = &action.default_bindings;
        Vector<KeyBinding> parsed;
        for (SectionEntry const& entry : overrides) {
            if (!(entry.name == action.name.view())) continue;
            auto result = parse_override(entry.value);
            if (result.is_error()) {
                warnings.push(format("`keys.{}` = {}: {}; keeping the default", action.name.view(), entry.value,
                                     result.error()));
            } else {
                parsed = result.release_value();
                chosen = &parsed;
            }
            // The first entry with the action's name decides, even when it failed to parse; later
            // duplicates are not looked at.
            break;
        }
        effective.push(without_repeats(*chosen));
    }

    // A count of 0 is treated as 1. With two or more mods, a name unknown to this registry is
    // passed over without a warning.
    if ((mod_count == 0 ? 1 : mod_count) == 1)
        for (SectionEntry const& entry : overrides) {
            // With `keep` at 8 and 8 warnings already in the list, from whatever source, the next
            // stray name only raises the count. A null `dropped` keeps every text.
            if (registry.find_action(entry.name)) continue;
            // A file of a million stray names costs a count each, not a text.
            if (warnings.size() >= keep && dropped != nullptr)
                ++*dropped;
            else
                warnings.push(format("`keys.{}`: no action has that name", entry.name));
        }

    // Each pair is compared once, so three actions on one key give three warnings. These are not
    // limited by `keep`.
    for (usize i = 0; i < registry.size(); ++i) {
        if (effective[i].is_empty()) continue;
        for (usize j = i + 1; j < registry.size(); ++j)
            if (share_a_binding(effective[i], effective[j]))
                warnings.push(format("`{}` and `{}` share a hotkey; both will run", registry[i].name.view(),
                                     registry[j].name.view()));
    }
    return effective;
}

}  // namespace zarvo
