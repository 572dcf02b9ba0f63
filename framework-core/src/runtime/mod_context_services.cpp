// The mod-interface operations that start player services and change the
// zones.
#include "runtime/mod_context.h"

namespace zarvo {

void ModContext::set_invincible(bool on) {
    Exclusive<SharedState> state(guard_, state_);
    // The qualifier is needed: inside this method the plain name would find the method itself, not
    // the free function.
    zarvo::set_invincible(state->services, on);
}

void ModContext::set_character_options(CharacterOptions const& options) {
    Exclusive<SharedState> state(guard_, state_);
    state->services.character_options = options;
    state->services.optioned_character = none;  // applied at the next frame
    // Set even when the new options have nothing switched on; serve_world_requests then recomputes
    // the flag through has_work, so it drops again unless some service still has work.
    state->services.active = true;
}

void ModContext::set_world_options(WorldOptions const& options) {
    Exclusive<SharedState> state(guard_, state_);
    state->services.world_options = options;
    state->services.active = true;
}

ErrorOr<void> ModContext::teleport_player(float x, float y, float fallback_z) {
    Exclusive<SharedState> state(guard_, state_);
    return request_teleport(state->services, x, y, fallback_z, now_ms_);
}

void ModContext::hold_streaming_focus(FocusRecord const& record, u64 hold_ms) {
    Exclusive<SharedState> state(guard_, state_);
    zarvo::hold_streaming_focus(state->services, record, hold_ms, now_ms_);
}

// Nothing merges duplicates: a model tracked twice has two entries. Each use_model_request takes
// the first unused one, so while both entries last two uses succeed and a third gets
// nothing_found.
void ModContext::track_model_request(u64 model, u16 request_id) {
    Exclusive<SharedState> state(guard_, state_);
    state->services.model_requests.push(ModelRequest{model, now_ms_, request_id, false});
    state->services.active = true;
}

ErrorOr<void> ModContext::use_model_request(u64 model) {
    Exclusive<SharedState> state(guard_, state_);
    if (!zarvo::use_model_request(state->services, model)) return Error::nothing_found();
    return {};
}

void ModContext::add_follower(EntityRef const& entity, u32 object_id) {
    Exclusive<SharedState> state(guard_, state_);
    zarvo::add_follower(state->services, entity, object_id);
}

void ModContext::add_spawn_aid(EntityRef const& vehicle, u64 model, bool release_request) {
    Exclusive<SharedState> state(guard_, state_);
    zarvo::add_spawn_aid(state->services, vehicle, model, release_request, now_ms_);
}

void ModContext::add_delayed_call(EntityRef const& entity, u64 a, u64 b) {
    Exclusive<SharedState> state(guard_, state_);
    // The initializer follows the order of DelayedCall's fields, not of the parameters, so the
    // entity stands third. The context's time is stored as the moment of queuing.
    state->services.delayed_calls.push(DelayedCall{a, b, entity, now_ms_});
    state->services.active = true;
}

// Only queues the job under the guard; the seating itself is left to the frame's
// serve_world_requests. An earlier job for the same character is not replaced, so two calls leave
// two entries.
void ModContext::seat_in_vehicle(EntityRef const& character, EntityRef const& vehicle, i32 seat) {
    Exclusive<SharedState> state(guard_, state_);
    state->services.seating_jobs.push(SeatingJob{character, vehicle, now_ms_, seat});
    state->services.active = true;
}

void ModContext::draw_weapon(EntityRef const& character, u32 weapon) {
    Exclusive<SharedState> state(guard_, state_);
    state->services.weapon_draws.push(WeaponDrawJob{character, now_ms_, weapon});
    state->services.active = true;
}

// The name is not compared with those already there, so several zones may share one; remove_zone
// then takes them all out together.
void ModContext::add_zone(Zone zone) {
    Exclusive<SharedState> state(guard_, state_);
    state->zones.push(std::move(zone));
}

usize ModContext::remove_zone(StringView name) {
    Exclusive<SharedState> state(guard_, state_);
    Vector<Zone>& zones = state->zones;
    usize kept = 0;
    // Kept zones close up towards the front in their old order. With names x, y, x, removing x
    // puts y in slot 0, leaves kept at 1 and returns 3 - 1 = 2.
    for (usize i = 0; i < zones.size(); ++i)
        if (zones[i].name != name) zones[kept++] = std::move(zones[i]);
    // Counted before the truncation, while size() still gives the old length.
    usize removed = zones.size() - kept;
    zones.truncate(kept);
    return removed;
}

}  // namespace zarvo
