#include "runtime/player_services.h"

#include "engine/entity_pools.h"
#include "error/error.h"
#include "log/clock.h"
#include "log/log.h"

namespace zarvo {

namespace {

constexpr u64 kRecheckMs = 1000;
constexpr u64 kTeleportGivesUpMs = 5001;
constexpr u64 kModelRequestKeptMs = 60000;
constexpr u64 kSceneStepMs = 1000;
constexpr u64 kSpawnAidKeptMs = 3000;
constexpr u64 kDelayedCallKeptMs = 15001;
constexpr u64 kSeatingKeptMs = 3000;
constexpr u64 kWeaponDrawKeptMs = 6001;
constexpr float kUnprotected = 1.0f;
constexpr ProtectionValues kProtected{};

// A float with one decimal, as the teleport lines show heights.
struct OneDecimal {
    float value;
};

void format_to(StringBuilder& out, OneDecimal number) {
    float v = number.value;
    if (v != v) {
        out.append(StringView("nan"));
        return;
    }
    if (v > 1e15f || v < -1e15f) {
        out.append(v < 0 ? StringView("-inf") : StringView("inf"));
        return;
    }
    bool negative = v < 0;
    u64 tenths = u64((negative ? -double(v) : double(v)) * 10.0 + 0.5);
    if (negative && tenths != 0) out.append(StringView("-"));
    format_into(out, "{}.{}", tenths / 10, tenths % 10);
}

bool resolves(EntityRef const& ref) { return is_alive(ref); }

Optional<EntityRef> live_player() {
    ErrorOr<EntityRef> player = player_character();
    if (player.is_error()) return none;
    return player.value();
}

bool same(Optional<EntityRef> const& stored, EntityRef const& ref) { return stored && *stored == ref; }

void maintain_invincibility(PlayerServices& s, u64 now_ms) {
    if (!s.invincible) return;
    Optional<EntityRef> player = live_player();
    if (!player) return;
    if (!same(s.protected_character, *player)) {
        Optional<ProtectionValues> read = read_protection(*player);
        bool all_zero = read.has_value();
        if (read)
            for (float v : read->values) all_zero = all_zero && v == 0.0f;
        if (read && !all_zero) {
            s.saved_protection = *read;
        } else {
            for (float& v : s.saved_protection.values) v = kUnprotected;
        }
        write_protection(*player, kProtected);
        s.protected_character = *player;
        s.last_protection_check_ms = now_ms;
        log_line("invincibility applied to the new player ped");
        return;
    }
    if (elapsed_since(now_ms, s.last_protection_check_ms) < kRecheckMs) return;
    s.last_protection_check_ms = now_ms;
    Optional<ProtectionValues> read = read_protection(*player);
    bool intact = read.has_value();
    if (read)
        for (float v : read->values) intact = intact && v == 0.0f;
    if (!intact) {
        write_protection(*player, kProtected);
        log_line("invincibility re-applied (the game had changed it)");
    }
}

float clamped(float value, float low, float high) {
    if (!(value >= low)) return low;  // NaN too
    return value > high ? high : value;
}

void maintain_character_options(PlayerServices& s, u64 now_ms) {
    CharacterOptions const& options = s.character_options;
    if (!options.any()) return;
    Optional<EntityRef> player = live_player();
    if (!player) return;
    if (same(s.optioned_character, *player) && elapsed_since(now_ms, s.last_options_ms) < kRecheckMs) return;
    if (options.a) (void)apply_option_a(*player);
    if (options.b) apply_option_b(*player);
    if (options.c) apply_option_c(*player, clamped(options.c_parameter, 0.0f, 2.0f));
    if (options.d && lift_slot_limit(*player)) log_line("weapon slot limit lifted on the player ped");
    if (options.e) apply_option_e(*player);
    s.optioned_character = *player;
    s.last_options_ms = now_ms;
}

void maintain_world_options(PlayerServices& s, u64 now_ms) {
    WorldOptions const& options = s.world_options;
    if (!options.any() || elapsed_since(now_ms, s.last_world_pass_ms) < kRecheckMs) return;
    s.last_world_pass_ms = now_ms;
    if (options.f) apply_option_f();
    if (options.g) apply_option_g(*options.g);
    if (options.h) apply_option_h(clamped(*options.h, 0.05f, 1.0f));
}

void continue_teleport(PlayerServices& s, u64 now_ms) {
    if (!s.teleport_pending) return;
    if (!resolves(s.teleport_character)) {
        s.teleport_pending = false;
        return;
    }
    Position target{s.teleport_x, s.teleport_y, s.teleport_z};
    load_area_at(target);
    if (Optional<float> ground = probe_ground(target)) {
        Position on_ground{s.teleport_x, s.teleport_y, *ground + 1.0f};
        set_character_position(s.teleport_character, on_ground);
        log_format("teleport: on the ground at ({}, {}, {})", OneDecimal{on_ground.x}, OneDecimal{on_ground.y},
                   OneDecimal{on_ground.z});
        s.teleport_pending = false;
        return;
    }
    if (elapsed_since(now_ms, s.teleport_requested_ms) < kTeleportGivesUpMs) return;
    log_format("teleport: the ground didn't load in time; staying at height {}", OneDecimal{s.teleport_z});
    s.teleport_pending = false;
}

void give_back_focus(PlayerServices& s, u64 now_ms) {
    if (!s.focus_pending || now_ms < s.focus_due_ms) return;
    s.focus_pending = false;
    Optional<FocusRecord> current = read_streaming_focus();
    // The game may have moved the focus on since; then it is the game's.
    if (!current || mem_compare(current->bytes, s.focus_written.bytes, sizeof current->bytes) != 0) return;
    write_streaming_focus(s.focus_replaced);
    log_line("streaming focus given back");
}

// Every request leaves within the minute: an unused one with its line, a
// used one silently (its spawn is long done by then).
void release_old_models(PlayerServices& s, u64 now_ms) {
    for (usize i = 0; i < s.model_requests.size();) {
        ModelRequest const& request = s.model_requests[i];
        if (elapsed_since(now_ms, request.requested_ms) < kModelRequestKeptMs) {
            ++i;
            continue;
        }
        release_model_request(request.request_id);
        if (!request.used)
            log_format("{}: released the automatic request (no spawn used it)", model_id_text(request.model));
        s.model_requests.remove(i);
    }
}

void move_followers(PlayerServices& s) {
    for (usize i = 0; i < s.followers.size();) {
        Follower const& follower = s.followers[i];
        Optional<Position> at = resolves(follower.entity) ? position_of(follower.entity) : none;
        if (at && move_follower(follower.object_id, *at))
            ++i;
        else
            s.followers.remove(i);
    }
}

void step_retiring_scenes(PlayerServices& s, u64 now_ms) {
    for (usize i = 0; i < s.retiring_scenes.size();) {
        RetiringScene& entry = s.retiring_scenes[i];
        if (now_ms < entry.next_step_ms) {
            ++i;
            continue;
        }
        entry.next_step_ms = now_ms + kSceneStepMs;
        if (retire_step(entry.scene))
            s.retiring_scenes.remove(i);
        else
            ++i;
    }
}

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
    Optional<usize> chosen;
    for (usize i = 0; i < s.model_requests.size() && !chosen; ++i)
        if (s.model_requests[i].model == model && s.model_requests[i].used) chosen = i;
    for (usize i = 0; i < s.model_requests.size() && !chosen; ++i)
        if (s.model_requests[i].model == model) chosen = i;
    if (!chosen) return;
    release_model_request(s.model_requests[*chosen].request_id);
    s.model_requests.remove(*chosen);
}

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
        tear_down_spawn_aid(entry.aid, entry.done);
        if (entry.release_request) release_model_for(s, entry.model);
        s.spawn_aids.remove(i);
    }
}

void serve_seating(PlayerServices& s, u64 now_ms) {
    for (usize i = 0; i < s.seating_jobs.size();) {
        SeatingJob const& job = s.seating_jobs[i];
        if (!resolves(job.character) || !resolves(job.vehicle)) {
            s.seating_jobs.remove(i);
            continue;
        }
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

void serve_weapon_draws(PlayerServices& s, u64 now_ms) {
    for (usize i = 0; i < s.weapon_draws.size();) {
        WeaponDrawJob const& job = s.weapon_draws[i];
        WeaponDraw drawn = resolves(job.character) ? draw_weapon(job.character, job.weapon) : WeaponDraw::NoInventory;
        switch (drawn) {
        case WeaponDraw::NoInventory: break;
        case WeaponDraw::Equip: log_format("drawing {} ({} request)", weapon_id_text(job.weapon), "equip"); break;
        case WeaponDraw::Script: log_format("drawing {} ({} request)", weapon_id_text(job.weapon), "script"); break;
        case WeaponDraw::NotFound:
            if (elapsed_since(now_ms, job.requested_ms) < kWeaponDrawKeptMs) {
                ++i;
                continue;
            }
            log_format("{} never appeared in the inventory; not drawing it", weapon_id_text(job.weapon));
            break;
        }
        s.weapon_draws.remove(i);
    }
}

}  // namespace

bool PlayerServices::has_work() const {
    return invincible || character_options.any() || world_options.any() || teleport_pending || focus_pending ||
           !model_requests.is_empty() || !followers.is_empty() || !retiring_scenes.is_empty() ||
           !spawn_aids.is_empty() || !delayed_calls.is_empty() || !seating_jobs.is_empty() || !weapon_draws.is_empty();
}

PlayerServices::~PlayerServices() { tear_down_spawn_aids(*this); }

void tear_down_spawn_aids(PlayerServices& services) {
    for (SpawnAid const& entry : services.spawn_aids) tear_down_spawn_aid(entry.aid, entry.done);
    services.spawn_aids.clear();
}

void maintain_player_services(PlayerServices& services, u64 now_ms) {
    maintain_invincibility(services, now_ms);
    maintain_character_options(services, now_ms);
    maintain_world_options(services, now_ms);
    continue_teleport(services, now_ms);
    give_back_focus(services, now_ms);
    if (!services.model_requests.is_empty()) release_old_models(services, now_ms);
    if (!services.followers.is_empty()) move_followers(services);
    if (!services.retiring_scenes.is_empty()) step_retiring_scenes(services, now_ms);
}

void serve_world_requests(PlayerServices& services, u64 now_ms) {
    if (!services.delayed_calls.is_empty()) serve_delayed_calls(services, now_ms);
    if (!services.spawn_aids.is_empty()) serve_spawn_aids(services, now_ms);
    if (!services.seating_jobs.is_empty()) serve_seating(services, now_ms);
    if (!services.weapon_draws.is_empty()) serve_weapon_draws(services, now_ms);
    services.active = services.has_work();
}

void set_invincible(PlayerServices& services, bool on) {
    if (services.invincible == on) return;
    services.invincible = on;
    services.active = true;
    if (on) return;
    // Switching off gives the character it protected its own values back.
    if (services.protected_character && resolves(*services.protected_character)) {
        write_protection(*services.protected_character, services.saved_protection);
    }
    services.protected_character = none;
}

ErrorOr<void> request_teleport(PlayerServices& services, float x, float y, float fallback_z, u64 now_ms) {
    EntityRef player = TRY(player_character());
    // Put there at once at the fallback height: that is where it stays if
    // the ground never loads.
    set_character_position(player, Position{x, y, fallback_z});
    services.teleport_pending = true;
    services.teleport_character = player;
    services.teleport_requested_ms = now_ms;
    services.teleport_x = x;
    services.teleport_y = y;
    services.teleport_z = fallback_z;
    services.active = true;
    return {};
}

void hold_streaming_focus(PlayerServices& services, FocusRecord const& record, u64 hold_ms, u64 now_ms) {
    Optional<FocusRecord> current = read_streaming_focus();
    if (!current) return;
    // A second hold keeps the game's own record to give back.
    if (!services.focus_pending) services.focus_replaced = *current;
    services.focus_written = record;
    write_streaming_focus(record);
    services.focus_pending = true;
    // A hold that runs past the clock's end lasts for ever.
    services.focus_due_ms = hold_ms > ~u64(0) - now_ms ? ~u64(0) : now_ms + hold_ms;
    services.active = true;
}

bool use_model_request(PlayerServices& services, u64 model) {
    for (ModelRequest& request : services.model_requests)
        if (request.model == model && !request.used) {
            request.used = true;
            return true;
        }
    return false;
}

void add_follower(PlayerServices& services, EntityRef const& entity, u32 object_id) {
    for (Follower const& follower : services.followers)
        if (follower.entity == entity && follower.object_id == object_id) return;
    services.followers.push(Follower{entity, object_id});
    services.active = true;
}

void retire_scene(PlayerServices& services, MovieScene scene, u64 now_ms) {
    services.retiring_scenes.push(RetiringScene{std::move(scene), now_ms});
    services.active = true;
}

void add_spawn_aid(PlayerServices& services, EntityRef const& vehicle, u64 model, bool release_request, u64 now_ms) {
    services.spawn_aids.push(SpawnAid{release_request, model, new_spawn_aid(), vehicle, now_ms, false});
    services.active = true;
}

}  // namespace zarvo
