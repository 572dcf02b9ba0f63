// What every mod callback receives: the runtime's shared state, behind its
// guard, and the frame's clock reading.
#pragma once

#include "config/config.h"
#include "menu/image_layer.h"
#include "menu/prompt.h"
#include "runtime/callback.h"
#include "runtime/state_guard.h"
#include "storage/store.h"
#include "support/result.h"

namespace zarvo {

class ModContext;

// A timer's answer: whether to keep it, and when it is due next.
struct TimerOutcome {
    bool keep;
    u64 next_due_ms;
};
using TimerCallback = Callback<TimerOutcome(ModContext&, u64 now_ms)>;

struct Timer {
    TimerCallback callback;
    u64 id;
    u64 due_ms;
};

// The part of the runtime that callbacks may reach.
struct SharedState {
    Config live_config;       // the merged configuration plus what write_setting adds
    Config changed_settings;  // what the saved-settings file gets
    Vector<Timer> timers;
    u64 next_timer_id = 0;
    Vector<u64> cancelled_ids;  // timers to drop the next time they come up
    Vector<u64> firing_ids;     // timers being fired this frame, in firing order
    Store store;
    Vector<Image> images;                  // the image layer's list, in drawing order
    Optional<PromptRequest> prompt_request;  // shown or refused by the next tick
    bool prompt_showing = false;             // a prompt is on screen, its answer not yet given
    bool prompt_close_request = false;       // the next tick cancels the prompt on screen
};

class ModContext {
public:
    ModContext(StateGuard& guard, SharedState& state, u64 now_ms) : guard_(guard), state_(state), now_ms_(now_ms) {}

    u64 now_ms() const { return now_ms_; }

    // Settings by key without the "mod." prefix; the last source wins and an
    // unparsable value counts as absent.
    Optional<String> read_text(StringView key) const;
    Optional<u64> read_number(StringView key) const;
    Optional<bool> read_flag(StringView key) const;

    ErrorOr<void> write_setting(StringView key, StringView value);
    ErrorOr<void> write_number_setting(StringView key, u64 value);
    ErrorOr<void> write_flag_setting(StringView key, bool value);

    // Returns the timer's id: one more than the last one given out.
    u64 schedule_timer(TimerCallback callback, u64 due_ms);
    // The timer is dropped the next time it would run or be kept.
    void cancel_timer(u64 id);

    // Shows a text in the game's notification feed; false while the game has
    // none (the caller decides whether that is worth a log line).
    bool notify(StringView text);

    // The mod's store; changes are written a second after the latest one.
    Optional<String> store_get(StringView key);
    // Fails with InvalidArgument for an empty key.
    ErrorOr<void> store_set(StringView key, StringView value);
    bool store_remove(StringView key);

    // Asks the player for a text at the next frame; the handler hears the
    // text, or nothing when the prompt is cancelled or cannot be shown.
    // Busy while an earlier request still waits to be shown.
    ErrorOr<void> request_prompt(StringView title, StringView initial_text, PromptAnswer on_answer);
    void close_prompt();
    bool prompt_showing() const;

    // The image list: added images are drawn above the earlier ones.
    void add_image(StringView source, u32 tag, float x, float y, float width, float height);
    // Removes every image with the tag; how many went.
    usize remove_images(u32 tag);
    void clear_images();

    // The changed settings, for the saved-settings writer.
    Config const& changed_settings() const { return state_.changed_settings; }

private:
    StateGuard& guard_;
    SharedState& state_;
    u64 now_ms_;
};

// "mod." + key, the key the setting readers look up.
String mod_setting_key(StringView key);
// Sections of letters, digits, '_' and '-' separated by single dots.
bool is_valid_setting_key(StringView key);

}  // namespace zarvo
