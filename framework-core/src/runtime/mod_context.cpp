/*
 * Carries out what a mod callback asks of its context: settings, timers, the store, prompts, event
 * switches and images. Apart from notify, the work is done on one SharedState, borrowed through
 * the guard for the length of a call. Much of it only leaves a note there, such as a cancelled id
 * or a prompt request, which a later step of the tick acts on. Texts are returned as copies, so
 * they outlive the borrow.
 */
#include "runtime/mod_context.h"

#include "engine/notification.h"
#include "runtime/mod_package.h"
#include "storage/saved_settings.h"
#include "support/ascii.h"

namespace zarvo {

String mod_setting_key(StringView key) { return format("mod.{}", key); }

bool is_valid_setting_key(StringView key) { return is_setting_key_text(key); }

Optional<String> ModContext::read_text(SettingKey key_checked) const {
    StringView key = key_checked.view();
    Shared<SharedState> state(guard_, state_);
    Optional<StringView> value = get(state->live_config, mod_setting_key(key).view());
    if (!value) return none;
    // Copied because the view points into live_config, which may change once the borrow ends.
    return String(*value);
}

Optional<u64> ModContext::read_number(SettingKey key_checked) const {
    Optional<String> text = read_text(key_checked);
    // read_text has already given up its borrow here; the parsing works on the copy.
    return text ? value_as_number(text->view()) : none;
}

Optional<bool> ModContext::read_flag(SettingKey key_checked) const {
    Optional<String> text = read_text(key_checked);
    return text ? value_as_bool(text->view()) : none;
}

ErrorOr<void> ModContext::write_setting(SettingKey key_checked, StringView value) {
    StringView key = key_checked.view();
    // Checked before anything is borrowed or changed, so a refused key leaves both configurations
    // as they were.
    if (!is_valid_setting_key(key))
        return Error::invalid_argument("a setting key (letters, digits, `_`, `-`, dots between sections)");
    String stored = to_ascii_lowercase(mod_setting_key(key).view());
    Exclusive<SharedState> state(guard_, state_);
    // Removing first leaves one entry per key for the saved file. live_config is only appended to,
    // where the last entry wins: writing 1 and then 2 under a new key leaves one entry here and
    // two there.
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

ErrorOr<void> ModContext::save_settings() {
    Shared<SharedState> state(guard_, state_);
    // Hands over the settings changed through write_setting, not the merged configuration.
    return write_saved_settings(linked_mod_package().id, state->changed_settings);
}

u64 ModContext::schedule_timer(u64 due_ms, TimerCallback callback) {
    Exclusive<SharedState> state(guard_, state_);
    // Counted up before use, so the first id is 1 and 0 is not given to a timer.
    u64 id = ++state->next_timer_id;
    state->timers.push(Timer{std::move(callback), id, due_ms});
    // Keeps the earliest due time: at 5000, a timer due at 3000 lowers it to 3000 and one due at
    // 8000 leaves it.
    if (due_ms < state->timers_due_ms) state->timers_due_ms = due_ms;
    return id;
}

ErrorOr<void> ModContext::notify(StringView text) {
    // The namespace is spelled out because a plain `notify` would find this member instead.
    if (!zarvo::notify(text)) return Error::not_ready();
    return {};
}

void ModContext::cancel_timer(u64 id) {
    Exclusive<SharedState> state(guard_, state_);
    // The timer itself stays in the list, so a callback can cancel timers, its own included,
    // without disturbing it. An id is noted once, however often it is cancelled.
    if (!state->cancelled_ids.contains(id)) state->cancelled_ids.push(id);
}

}  // namespace zarvo

namespace zarvo {

Optional<String> ModContext::store_get(StringView key) {
    Exclusive<SharedState> state(guard_, state_);
    Optional<StringView> value = zarvo::store_get(state->store, key);
    if (!value) return none;
    return String(*value);
}

ErrorOr<void> ModContext::store_set(StringView key, StringView value) {
    Exclusive<SharedState> state(guard_, state_);
    return zarvo::store_set(state->store, key, value, now_ms_);
}

ErrorOr<void> ModContext::store_remove(StringView key) {
    Exclusive<SharedState> state(guard_, state_);
    if (!zarvo::store_remove(state->store, key, now_ms_)) return Error::nothing_found();
    return {};
}

ErrorOr<void> ModContext::request_prompt(StringView title, StringView initial_text, PromptAnswer on_answer) {
    Exclusive<SharedState> state(guard_, state_);
    // A waiting request is not overwritten, since its on_answer would then never be called.
    if (state->prompt_request) return Error::busy();
    state->prompt_request = PromptRequest{String(title), String(initial_text), std::move(on_answer)};
    return {};
}

void ModContext::close_prompt() {
    Exclusive<SharedState> state(guard_, state_);
    // Just a flag; a tick of a mod without menus clears it, as no prompt can be up there.
    state->prompt_close_request = true;
}

bool ModContext::prompt_showing() const {
    Shared<SharedState> state(guard_, state_);
    return state->prompt_showing;
}

void ModContext::set_game_events(bool on) {
    Exclusive<SharedState> state(guard_, state_);
    // Stored inverted: passing false sets the off flag. frame_tick still runs the step, which then
    // forgets its samples.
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

ErrorOr<void> ModContext::add_image(StringView source, StringView name, float x, float y, float width, float height) {
    // Returns on a bad source before the list or its revision is touched.
    TRY(check_image_source(source));
    Exclusive<SharedState> state(guard_, state_);
    state->images.items.push(Image{String(source), String(name), x, y, width, height});
    ++state->images.revision;
    return {};
}

usize ModContext::remove_images(StringView name) {
    Exclusive<SharedState> state(guard_, state_);
    Vector<Image>& images = state->images.items;
    usize kept = 0;
    for (usize i = 0; i < images.size(); ++i)
        if (images[i].name != name) {
            // Closes the gaps in place and keeps the drawing order. Removing `a` from a, b, a, c
            // moves b to 0 and c to 1, so kept ends at 2 and 2 are removed. The test avoids moving
            // an image onto itself.
            if (kept != i) images[kept] = std::move(images[i]);
            ++kept;
        }
    usize const removed = images.size() - kept;
    images.truncate(kept);
    // The revision rises only when the list really changed; a name without a match leaves it
    // alone.
    if (removed > 0) ++state->images.revision;
    return removed;
}

void ModContext::clear_images() {
    Exclusive<SharedState> state(guard_, state_);
    // Clearing an empty list is no change, so the revision stays.
    if (state->images.items.is_empty()) return;
    state->images.items.clear();
    ++state->images.revision;
}

}  // namespace zarvo
