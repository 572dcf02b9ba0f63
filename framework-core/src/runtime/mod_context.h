// What every mod callback receives: the runtime's shared state, behind its
// guard, and the frame's clock reading.
#pragma once

#include "bus/bus.h"
#include "bus/values.h"
#include "config/config.h"
#include "profile/profiler.h"
#include "runtime/callback.h"
#include "runtime/state_guard.h"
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
    BusState bus;
    String mod_id;  // the mod's identity, for the bus
    Profiler profiler;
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

    // Publishes an event to every mod on the bus (this one included, at its
    // next frame); without the bus only this mod's subscriptions see it. The
    // encoded values must fit 448 bytes.
    ErrorOr<void> publish_event(StringView name, std::span<Value const> values);
    // Runs another mod's export through the bus with these arguments.
    ErrorOr<ValueList> call_export(StringView mod_id, StringView export_name, std::span<Value const> arguments);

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
