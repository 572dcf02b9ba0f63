/*
 * Gives mod callbacks their settings, timers, notifications and event switches. Apart from notify,
 * the context's methods work on the shared state under its guard: Shared for reading, Exclusive
 * for changing. The typed readers go through read_text and the typed writers through
 * write_setting, so they take no guard themselves. Timer and switch calls only record what is
 * wanted.
 */
#include "shared/mod_context.h"

#include "engine/notification.h"
#include "support/ascii.h"

namespace zarvo {

String mod_setting_key(StringView key) { return format("mod.{}", key); }

bool is_valid_setting_key(StringView key) { return is_setting_key_text(key); }

Optional<String> ModContext::read_text(SettingKey key_checked) const {
    StringView key = key_checked.view();
    Shared<SharedState> state(guard_, state_);
    Optional<StringView> value = get(state->live_config, mod_setting_key(key).view());
    if (!value) return none;
    // Copied while the guard is still held, since a later write may change the configuration the
    // view came from.
    return String(*value);
}

Optional<u64> ModContext::read_number(SettingKey key_checked) const {
    Optional<String> text = read_text(key_checked);
    return text ? value_as_number(text->view()) : none;
}

Optional<bool> ModContext::read_flag(SettingKey key_checked) const {
    Optional<String> text = read_text(key_checked);
    return text ? value_as_bool(text->view()) : none;
}

ErrorOr<void> ModContext::write_setting(SettingKey key_checked, StringView value) {
    StringView key = key_checked.view();
    if (!is_valid_setting_key(key))
        return Error::invalid_argument("a setting key (letters, digits, `_`, `-`, dots between sections)");
    // Lower-cased so that writes to Speed and speed share one entry in changed_settings.
    String stored = to_ascii_lowercase(mod_setting_key(key).view());
    Exclusive<SharedState> state(guard_, state_);
    // Dropped first so that the saved settings hold a key once; live_config just gains a later
    // entry, which wins on reading.
    remove_key(state->changed_settings, stored.view());
    push_entry(state->changed_settings, stored.view(), value);
    push_entry(state->live_config, stored.view(), value);
    return {};
}

ErrorOr<void> ModContext::write_number_setting(SettingKey key_checked, u64 value) {
    return write_setting(key_checked, format("{}", value).view());
}

ErrorOr<void> ModContext::write_flag_setting(SettingKey key_checked, bool value) {
    return write_setting(key_checked, value ? StringView("true") : StringView("false"));
}

u64 ModContext::schedule_timer(u64 due_ms, TimerCallback callback) {
    Exclusive<SharedState> state(guard_, state_);
    u64 id = ++state->next_timer_id;
    state->timers.push(Timer{std::move(callback), id, due_ms});
    // Keeps the earliest due time: with 500 stored, a timer for 300 lowers it to 300 and one for
    // 700 changes nothing.
    if (due_ms < state->timers_due_ms) state->timers_due_ms = due_ms;
    return id;
}

ErrorOr<void> ModContext::notify(StringView text) {
    if (!zarvo::notify(text)) return Error::not_ready();
    return {};
}

void ModContext::cancel_timer(u64 id) {
    Exclusive<SharedState> state(guard_, state_);
    // Only noted here, once per id; the timer itself stays in the list.
    if (!state->cancelled_ids.contains(id)) state->cancelled_ids.push(id);
}

void ModContext::set_game_events(bool on) {
    Exclusive<SharedState> state(guard_, state_);
    state->game_events_off = !on;
}

void ModContext::set_entity_events(bool on) {
    Exclusive<SharedState> state(guard_, state_);
    state->entity_events_off = !on;
}

void ModContext::set_control_blocking(bool on) {
    Exclusive<SharedState> state(guard_, state_);
    state->control_blocking_off = !on;
}

}  // namespace zarvo
