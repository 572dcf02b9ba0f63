// What every mod callback receives: the runtime's shared state, behind its
// guard, and the frame's clock reading.
#pragma once

#include "bus/bus.h"
#include "bus/values.h"
#include "config/config.h"
#include "shared/callback.h"
#include "shared/checked_names.h"
#include "shared/frame_steps.h"
#include "shared/image_list.h"
#include "shared/service_state.h"
#include "shared/profiler_state.h"
#include "shared/prompt_state.h"
#include "shared/state_guard.h"
#include "shared/store_state.h"
#include "shared/timer.h"
#include "shared/zone.h"
#include "support/result.h"

namespace zarvo {

// The part of the runtime that callbacks may reach.
struct SharedState {
    FrameSteps steps;         // the optional steps the mod's calls brought in
    Config live_config;       // the merged configuration plus what write_setting adds
    Config changed_settings;  // what the saved-settings file gets
    Vector<Timer> timers;
    u64 timers_due_ms = kNoTimerDue;  // no timer in `timers` is due before this
    Vector<Timer> firing_timers;      // this frame's due timers while they fire; its storage is reused
    u64 next_timer_id = 0;
    Vector<u64> cancelled_ids;  // timers to drop the next time they come up
    Vector<u64> firing_ids;     // timers being fired this frame, in firing order
    PlayerServices services;
    Vector<Zone> zones;  // tested by the game events, in this order
    BusState bus;
    String mod_id;  // the mod's identity, for the bus
    Profiler profiler;
    Store store;
    ImageList images;                      // the image layer's list
    Optional<PromptRequest> prompt_request;  // shown or refused by the next tick
    bool prompt_showing = false;             // a prompt is on screen, its answer not yet given
    bool prompt_close_request = false;       // the next tick cancels the prompt on screen
    // Cleared by the start; only the mod sets them.
    bool game_events_off = false;       // no player samples, no game events
    bool entity_events_off = false;     // no pool scans, no created/removed entities
    bool control_blocking_off = false;  // an open menu leaves the game's controls alone
};

class ModContext {
public:
    ModContext(StateGuard& guard, SharedState& state, u64 now_ms) : guard_(guard), state_(state), now_ms_(now_ms) {}

    u64 now_ms() const { return now_ms_; }

    // Settings by key without the "mod." prefix; the last source wins and an
    // unparsable value counts as absent.
    Optional<String> read_text(SettingKey key) const;
    Optional<u64> read_number(SettingKey key) const;
    Optional<bool> read_flag(SettingKey key) const;

    ErrorOr<void> write_setting(SettingKey key, StringView value);
    ErrorOr<void> write_number_setting(SettingKey key, u64 value);
    ErrorOr<void> write_flag_setting(SettingKey key, bool value);
    // Writes every changed setting to mods\<id>\settings.toml, which the
    // next start reads on top of zarvo.toml. A failure is also logged
    // ("config: mods\<id>\settings.toml not saved: {}") and loses nothing:
    // the next save writes everything again.
    ErrorOr<void> save_settings();

    // Runs `callback` in the first frame at or after `due_ms`; returns the
    // timer's id: one more than the last one given out (the first is 1).
    u64 schedule_timer(u64 due_ms, TimerCallback callback);
    // The timer is dropped the next time it would run or be kept.
    void cancel_timer(u64 id);

    // Shows a text in the game's notification feed; NotReady while the game
    // has none (its UI is not up yet). Logs nothing.
    ErrorOr<void> notify(StringView text);

    // Player services: each starts or changes one service; the frame tick
    // keeps it up (the outcomes are log lines, never errors).
    void set_invincible(bool on);
    void set_character_options(CharacterOptions const& options);
    void set_world_options(WorldOptions const& options);
    // NotInGame without a player character. The player is put at (x, y,
    // fallback_z) at once, and on the ground once the game has it there.
    ErrorOr<void> teleport_player(float x, float y, float fallback_z);
    // Writes the record over the game's focus for `hold_ms`, then gives the
    // game's own back unless the game moved it on meanwhile.
    void hold_streaming_focus(FocusRecord const& record, u64 hold_ms);
    // A model request the mod made of the game; released after 60 s unless
    // a spawn used it.
    void track_model_request(u64 model, u16 request_id);
    // Marks the first unused request for the model used; NothingFound when
    // there is none.
    ErrorOr<void> use_model_request(u64 model);
    // Moves the game object to the entity's position every frame while both exist.
    void add_follower(EntityRef const& entity, u32 object_id);
    // An aid object for a spawned vehicle, finished once the vehicle is set
    // up and taken down after 3 s.
    void add_spawn_aid(EntityRef const& vehicle, u64 model, bool release_request);
    // The follow-up command runs once the condition holds, for up to 15 s.
    void add_delayed_call(EntityRef const& entity, u64 a, u64 b);
    // Seat -1 is the driver's.
    void seat_in_vehicle(EntityRef const& character, EntityRef const& vehicle, i32 seat);
    void draw_weapon(EntityRef const& character, u32 weapon);

    // Zones for the game events; a zone's name may repeat.
    void add_zone(Zone zone);
    // Every zone of that name; how many went.
    usize remove_zone(StringView name);
    // Publishes an event to every mod on the bus (this one included, at its
    // next frame); without the bus only this mod's subscriptions see it. The
    // encoded values must fit 448 bytes.
    ErrorOr<void> publish_event(StringView name, std::span<Value const> values);
    // Runs another mod's export through the bus with these arguments.
    ErrorOr<ValueList> call_export(StringView mod_id, StringView export_name, std::span<Value const> arguments);
    // The mod's store; changes are written a second after the latest one.
    Optional<String> store_get(StringView key);
    // Fails with InvalidArgument for an empty key.
    ErrorOr<void> store_set(StringView key, StringView value);
    // NothingFound when the store has no such key.
    ErrorOr<void> store_remove(StringView key);

    // Asks the player for a text at the next frame; the handler hears the
    // text, or nothing when the prompt is cancelled or cannot be shown.
    // Busy while an earlier request still waits to be shown.
    ErrorOr<void> request_prompt(StringView title, StringView initial_text, PromptAnswer on_answer);
    void close_prompt();
    bool prompt_showing() const;

    // The image list: added images are drawn above the earlier ones. The
    // name is the mod's own mark for the image (names may repeat). A source
    // holding a tab or a line break is an InvalidArgument.
    ErrorOr<void> add_image(StringView source, StringView name, float x, float y, float width, float height);
    // Removes every image of that name; how many went.
    usize remove_images(StringView name);
    void clear_images();

    // Switches for the frame's game-event and entity-event steps and for the
    // menus' blocking of the game's controls, all on at every start; each
    // takes effect at the next frame (a step switched off forgets what it
    // had sampled).
    void set_game_events(bool on);
    void set_entity_events(bool on);
    void set_control_blocking(bool on);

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
