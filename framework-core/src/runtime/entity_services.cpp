// The services on other entities: followers, spawn aids, delayed calls,
// seating and weapon draws, with their mod-interface operations.
#include "engine/entity_pools.h"
#include "log/clock.h"
#include "log/log.h"
#include "runtime/player_services.h"
#include "shared/mod_context.h"

namespace zarvo {

namespace {

constexpr u64 kSpawnAidKeptMs = 3000;
constexpr u64 kDelayedCallKeptMs = 15001;
constexpr u64 kSeatingKeptMs = 3000;
constexpr u64 kWeaponDrawKeptMs = 6001;

bool resolves(EntityRef const& ref) { return is_alive(ref); }

// Drops a follower once its entity is gone, has no position, or the object can't be moved. The
// index stays put after a removal, as another entry then takes that place; the other loops here do
// the same.
void move_followers(PlayerServices& s, u64) {
    if (s.followers.is_empty()) return;
    for (usize i = 0; i < s.followers.size();) {
        Follower const& follower = s.followers[i];
        Optional<Position> at = resolves(follower.entity) ? position_of(follower.entity) : none;
        if (at && move_follower(follower.object_id, *at))
            ++i;
        else
            s.followers.remove(i);
    }
}

// Tries each call every time the step runs. The follow-up runs once, when the condition first
// holds; a call whose entity is gone is dropped without it, and one still waiting is dropped when
// its time is up.
void serve_delayed_calls(PlayerServices& s, u64 now_ms) {
    for (usize i = 0; i < s.delayed_calls.size();) {
        DelayedCall const& call = s.delayed_calls[i];
        bool keep = false;
        if (resolves(call.entity)) {
            if (delayed_condition_holds(call.a, call.b))
                delayed_follow_up(call.entity, call.a, call.b);
            else
                keep = elapsed_since(now_ms, call.requested_ms) < kDelayedCallKeptMs;
        }
        if (keep)
            ++i;
        else
            s.delayed_calls.remove(i);
    }
}

// The request the aid's spawn used goes with the aid; without one, the
// first unused request for the model.
void release_model_for(PlayerServices& s, u64 model) {
    // Two passes, so that a used request for the model wins even when an unused one stands before
    // it in the list.
    Optional<usize> chosen;
    for (usize i = 0; i < s.model_requests.size() && !chosen; ++i)
        if (s.model_requests[i].model == model && s.model_requests[i].used) chosen = i;
    for (usize i = 0; i < s.model_requests.size() && !chosen; ++i)
        if (s.model_requests[i].model == model) chosen = i;
    if (!chosen) return;
    // Released before the removal, which destroys the entry holding the id.
    release_model_request(s.model_requests[*chosen].request_id);
    s.model_requests.remove(*chosen);
}

// Finishes an aid at most once, when its vehicle is ready, but keeps it until kSpawnAidKeptMs
// after the request whether finished or not. With a request at 1000 and the vehicle ready at 1200,
// the aid is torn down at 4000 or later.
void serve_spawn_aids(PlayerServices& s, u64 now_ms) {
    for (usize i = 0; i < s.spawn_aids.size();) {
        SpawnAid& entry = s.spawn_aids[i];
        if (!entry.done && resolves(entry.vehicle) && vehicle_ready(entry.vehicle)) {
            finish_spawn_aid(entry.vehicle, entry.aid);
            entry.done = true;
        }
        if (elapsed_since(now_ms, entry.requested_ms) < kSpawnAidKeptMs) {
            ++i;
            continue;
        }
        // The teardown is told whether the aid was finished, so the flag must be set before this
        // point.
        tear_down_spawn_aid(entry.aid, entry.done);
        if (entry.release_request) release_model_for(s, entry.model);
        s.spawn_aids.remove(i);
    }
}

// Tears the aids down at once, whatever their age; reached through the tear_down_aids pointer that
// add_spawn_aid sets.
void take_down_aids(PlayerServices& services) {
    for (SpawnAid const& entry : services.spawn_aids) tear_down_spawn_aid(entry.aid, entry.done);
    services.spawn_aids.clear();
}

// Retries until the character is seated or the time is up. A job whose character or vehicle is
// gone is dropped without a log line.
void serve_seating(PlayerServices& s, u64 now_ms) {
    for (usize i = 0; i < s.seating_jobs.size();) {
        SeatingJob const& job = s.seating_jobs[i];
        if (!resolves(job.character) || !resolves(job.vehicle)) {
            s.seating_jobs.remove(i);
            continue;
        }
        // Holds the reason the latest try failed; it is logged only if the time runs out, so
        // retries don't fill the log.
        StringView outcome;
        if (!vehicle_ready(job.vehicle)) {
            outcome = "vehicle never finished setup for seating";
        } else if (!seat_blocked(job.character, job.vehicle) && seat_in_vehicle(job.character, job.vehicle, job.seat)) {
            s.seating_jobs.remove(i);
            continue;
        } else {
            outcome = "the player can't be seated";
        }
        if (elapsed_since(now_ms, job.requested_ms) < kSeatingKeptMs) {
            ++i;
            continue;
        }
        log_line(outcome);
        s.seating_jobs.remove(i);
    }
}

// Only NotFound is retried, to give the weapon time to appear in the inventory; the other results
// end the job on the first try.
void serve_weapon_draws(PlayerServices& s, u64 now_ms) {
    for (usize i = 0; i < s.weapon_draws.size();) {
        WeaponDrawJob const& job = s.weapon_draws[i];
        // A character that is gone is treated as one without an inventory, so its job ends
        // silently.
        WeaponDraw drawn = resolves(job.character) ? draw_weapon(job.character, job.weapon) : WeaponDraw::NoInventory;
        switch (drawn) {
        case WeaponDraw::NoInventory: break;
        case WeaponDraw::Equip: log_format("drawing {} ({} request)", weapon_id_text(job.weapon), "equip"); break;
        case WeaponDraw::Script: log_format("drawing {} ({} request)", weapon_id_text(job.weapon), "script"); break;
        case WeaponDraw::NotFound:
            if (elapsed_since(now_ms, job.requested_ms) < kWeaponDrawKeptMs) {
                ++i;
                // Continues the loop, not the switch, and so skips the removal that every break
                // leads to.
                continue;
            }
            log_format("{} never appeared in the inventory; not drawing it", weapon_id_text(job.weapon));
            break;
        }
        s.weapon_draws.remove(i);
    }
}

}  // namespace

// The same pair is kept once, so an object isn't moved twice per step for one entity.
void add_follower(PlayerServices& services, EntityRef const& entity, u32 object_id) {
    for (Follower const& follower : services.followers)
        if (follower.entity == entity && follower.object_id == object_id) return;
    services.followers.push(Follower{entity, object_id});
    start_service(services, kFollowersStep, &move_followers);
}

void add_spawn_aid(PlayerServices& services, EntityRef const& vehicle, u64 model, bool release_request, u64 now_ms) {
    services.spawn_aids.push(SpawnAid{release_request, model, new_spawn_aid(), vehicle, now_ms, false});
    // Set with the first aid, so the pointer is in place whenever the list holds something to tear
    // down.
    services.tear_down_aids = &take_down_aids;
    start_service(services, kSpawnAidsStep, [](PlayerServices& s, u64 now) {
        if (!s.spawn_aids.is_empty()) serve_spawn_aids(s, now);
    });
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
    // The context's time starts the waiting limit that serve_delayed_calls checks.
    state->services.delayed_calls.push(DelayedCall{a, b, entity, now_ms_});
    start_service(state->services, kDelayedCallsStep, [](PlayerServices& s, u64 now) {
        if (!s.delayed_calls.is_empty()) serve_delayed_calls(s, now);
    });
}

void ModContext::seat_in_vehicle(EntityRef const& character, EntityRef const& vehicle, i32 seat) {
    Exclusive<SharedState> state(guard_, state_);
    // Only queues the job; the seating itself is tried when the step runs, so the caller gets no
    // result.
    state->services.seating_jobs.push(SeatingJob{character, vehicle, now_ms_, seat});
    start_service(state->services, kSeatingStep, [](PlayerServices& s, u64 now) {
        if (!s.seating_jobs.is_empty()) serve_seating(s, now);
    });
}

void ModContext::draw_weapon(EntityRef const& character, u32 weapon) {
    Exclusive<SharedState> state(guard_, state_);
    // The weapon need not be in the inventory yet: the step looks for it until kWeaponDrawKeptMs
    // has passed.
    state->services.weapon_draws.push(WeaponDrawJob{character, now_ms_, weapon});
    start_service(state->services, kWeaponDrawsStep, [](PlayerServices& s, u64 now) {
        if (!s.weapon_draws.is_empty()) serve_weapon_draws(s, now);
    });
}

}  // namespace zarvo
