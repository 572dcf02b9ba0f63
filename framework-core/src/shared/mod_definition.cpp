/*
 * Handles what a mod declares: the settings it reads, its actions with their default hotkeys, and
 * its menu pages. Reading a setting also records its name, and warn_unknown_settings compares the
 * configuration with that record, so it has to run after the mod's reads. Each menu page is
 * registered as an action of its own. Numbers, flags and hotkey texts that cannot be parsed become
 * warnings, not errors.
 */
#include "shared/mod_definition.h"

#include "keys/key_names.h"
#include "support/ascii.h"
#include "support/text_index.h"

namespace zarvo {

namespace {
// A key-table index, as KeyBinding::key takes, not a virtual-key code.
constexpr u8 kF10 = 80;

// Edits (insert, delete, replace a byte) from one name to the other; names
// past 64 bytes count as far apart.
usize edit_distance(StringView a, StringView b) {
    constexpr usize kLongest = 64;
    if (a.size() > kLongest || b.size() > kLongest) return kLongest;
    usize row[kLongest + 1];
    // Only one row of the table is kept; it starts as the cost of inserting the first j bytes of
    // b.
    for (usize j = 0; j <= b.size(); ++j) row[j] = j;
    for (usize i = 1; i <= a.size(); ++i) {
        usize diagonal = row[0];
        row[0] = i;
        for (usize j = 1; j <= b.size(); ++j) {
            // Still the previous row's value, saved before the cell is overwritten because the
            // next column needs it as its diagonal. For speed and sped the last cell comes to 1,
            // one deletion.
            usize above = row[j];
            usize best = diagonal + (ascii_lower(a[i - 1]) == ascii_lower(b[j - 1]) ? 0 : 1);
            if (above + 1 < best) best = above + 1;
            if (row[j - 1] + 1 < best) best = row[j - 1] + 1;
            row[j] = best;
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

void ModDefinition::warn_unknown_settings(u16 mod_count, Vector<String>& out, usize keep, usize* dropped) const {
    // A count of 0 is treated as 1. With several mods, or when no setting was read, nothing is
    // reported.
    if ((mod_count == 0 ? 1 : mod_count) != 1 || settings_read_.is_empty()) return;
    // The names of [mod] that were never read, each once, first place first
    // (as section_entries has them): only those need an index, sized once.
    Vector<StringView> unread;
    TextIndex seen;
    seen.reserve(configuration_.entries.size());
    auto unread_at = [&unread](usize i) { return unread[i]; };
    for (ConfigEntry const& config_entry : configuration_.entries) {
        StringView key = config_entry.key;
        // The size test comes first so that key[3] exists and a name follows the dot: mod.x gives
        // x.
        if (key.size() <= 4 || key[3] != '.' || !key.starts_with("mod")) continue;
        StringView name = key.substr(4);
        bool read = false;
        for (String const& known : settings_read_) read = read || equals_ignoring_ascii_case(known.view(), name);
        // A new name is indexed under unread.size(), the place the push below fills, so the two
        // steps must stay together.
        if (read || seen.find_or_insert(name, unread.size(), unread_at)) continue;
        unread.push(name);
    }
    for (StringView name : unread) {
        // A file of a million stray settings costs a count each, not a text.
        if (out.size() >= keep && dropped != nullptr) {
            ++*dropped;
            continue;
        }
        StringView closest;
        usize closest_distance = 3;  // at most two edits away counts as close
        for (String const& key : settings_read_) {
            usize distance = edit_distance(key.view(), name);
            // The second test stops a hint that shares nothing with the name: ab and xy are two
            // edits apart, which is not below the size 2. On a tie the setting read first stays.
            if (distance < closest_distance && distance < name.size()) {
                closest_distance = distance;
                closest = key.view();
            }
        }
        if (closest.is_empty())
            out.push(format("unknown setting `mod.{}`", name));
        else
            out.push(format("unknown setting `mod.{}` (did you mean `mod.{}`?)", name, closest));
    }
}

Optional<String> ModDefinition::read_text(SettingKey key_checked) const {
    StringView key = key_checked.view();
    bool seen = false;
    for (String const& read : settings_read_) seen = seen || equals_ignoring_ascii_case(read.view(), key);
    // Recorded before the lookup, so a setting absent from the configuration still counts as
    // known.
    if (!seen) settings_read_.push(String(key));
    Optional<StringView> value = get(configuration_, mod_setting_key(key).view());
    if (!value) return none;
    return String(*value);
}

Optional<u64> ModDefinition::read_number(SettingKey key_checked) {
    Optional<String> text = read_text(key_checked);
    if (!text) return none;
    Optional<u64> number = value_as_number(text->view());
    if (!number) warnings.push(format("`mod.{}` = {} is not a number; ignored", key_checked.view(), text->view()));
    return number;
}

Optional<bool> ModDefinition::read_flag(SettingKey key_checked) {
    Optional<String> text = read_text(key_checked);
    if (!text) return none;
    Optional<bool> flag = value_as_bool(text->view());
    if (!flag) warnings.push(format("`mod.{}` = {} is not true/false; ignored", key_checked.view(), text->view()));
    return flag;
}

ErrorOr<void> ModDefinition::register_action(ActionName name, Vector<KeyBinding> default_bindings,
                                             ActionHandler handler) {
    // Success shows as a grown count; the name is tested afterwards only to choose the error.
    usize before = actions.size();
    actions.register_action(name.view(), std::move(default_bindings), std::move(handler), warnings);
    if (actions.size() > before) return {};
    if (!is_valid_action_name(name.view()))
        return Error::invalid_argument("an action name (lower-case letters, digits and `_`)");
    return Error::invalid_argument("an action name not registered yet");
}

Vector<KeyBinding> ModDefinition::keys(StringView text) {
    ErrorOr<Vector<KeyBinding>, StringView> parsed = parse_override(text);
    if (!parsed.is_error()) return parsed.release_value();
    warnings.push(format("default hotkeys `{}`: {}", text, parsed.error()));
    return {};
}

ErrorOr<void> ModDefinition::add_menu_page(MenuProvider provider) {
    // Raised even when registration fails, so a refused menu_2 is followed by menu_3.
    ++pages_asked_;
    String name = pages_asked_ == 1 ? String("menu") : format("menu_{}", pages_asked_);
    Vector<KeyBinding> f10;
    f10.push(KeyBinding{false, false, false, kF10});
    // Not registered: the provider is destroyed here, no menu exists for it.
    TRY(register_action(name.view(), std::move(f10),
                        ActionHandler::from([](ModContext&) -> ErrorOr<void> { return {}; })));
    // The action just registered is the last one, hence the index.
    menu_pages.push(MenuPageEntry{actions.size() - 1, std::move(provider)});
    return {};
}

}  // namespace zarvo
