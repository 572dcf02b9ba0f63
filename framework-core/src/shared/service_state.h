// Requests on the player and the world that one game call cannot finish:
// kept in the shared state, finished or maintained at every frame before
// any mod callback runs, under the exclusive borrow.
#pragma once

#include "engine/player_service_calls.h"
#include "support/vector.h"
#include "sys/movie_scene.h"

namespace zarvo {

struct CharacterOptions {
    bool a = false;
    bool b = false;
    bool c = false;
    float c_parameter = 0;  // clamped to 0.0 to 2.0 when written
    bool d = false;         // the weapon slot limit
    bool e = false;
    bool any() const { return a || b || c || d || e; }
};

struct WorldOptions {
    bool f = false;
    Optional<u32> g;    // an identifier of the game's list
    Optional<float> h;  // clamped to 0.05 to 1.0 when applied
    bool any() const { return f || g.has_value() || h.has_value(); }
};

struct ModelRequest {
    u64 model;
    u64 requested_ms;
    u16 request_id;
    bool used;
};

struct Follower {
    EntityRef entity;
    u32 object_id;
};

struct RetiringScene {
    MovieScene scene;
    u64 next_step_ms;
};

struct SpawnAid {
    bool release_request;
    u64 model;
    u64 aid;  // the object handed to the game, on the module's heap
    EntityRef vehicle;
    u64 requested_ms;
    bool done;
};

struct DelayedCall {
    u64 a;
    u64 b;
    EntityRef entity;
    u64 requested_ms;
};

struct SeatingJob {
    EntityRef character;
    EntityRef vehicle;
    u64 requested_ms;
    i32 seat;
};

struct WeaponDrawJob {
    EntityRef character;
    u64 requested_ms;
    u32 weapon;
};

struct PlayerServices;
// One service's part of the frame's upkeep.
using ServiceStep = void (*)(PlayerServices& services, u64 now_ms);

// The upkeep's order; a service's step is filled by the requests that start
// it, so that a mod links only the services it uses.
enum ServiceSlot : u8 {
    kInvincibilityStep,
    kCharacterOptionsStep,
    kWorldOptionsStep,
    kTeleportStep,
    kFocusStep,
    kModelRequestsStep,
    kFollowersStep,
    kRetiringScenesStep,
    kFirstWorldRequestStep,  // the second half, after the store save
    kDelayedCallsStep = kFirstWorldRequestStep,
    kSpawnAidsStep,
    kSeatingStep,
    kWeaponDrawsStep,
    kServiceSteps
};

struct PlayerServices {
    // Anything to keep up: set by every request, cleared by the frame's
    // upkeep once nothing is left, so that an idle frame looks at one flag.
    bool active = false;
    ServiceStep steps[kServiceSteps] = {};
    // Filled with the first spawn aid: takes down the aids still held.
    void (*tear_down_aids)(PlayerServices& services) = nullptr;

    bool invincible = false;
    Optional<EntityRef> protected_character;
    u64 last_protection_check_ms = 0;
    ProtectionValues saved_protection{};

    CharacterOptions character_options;
    Optional<EntityRef> optioned_character;
    u64 last_options_ms = 0;

    WorldOptions world_options;
    u64 last_world_pass_ms = 0;

    bool teleport_pending = false;
    EntityRef teleport_character{};
    u64 teleport_requested_ms = 0;
    float teleport_x = 0, teleport_y = 0, teleport_z = 0;

    bool focus_pending = false;
    u64 focus_due_ms = 0;
    FocusRecord focus_written{};
    FocusRecord focus_replaced{};

    Vector<ModelRequest> model_requests;
    Vector<Follower> followers;
    Vector<RetiringScene> retiring_scenes;
    Vector<SpawnAid> spawn_aids;
    Vector<DelayedCall> delayed_calls;
    Vector<SeatingJob> seating_jobs;
    Vector<WeaponDrawJob> weapon_draws;

    bool has_work() const;

    PlayerServices() = default;
    PlayerServices(PlayerServices&&) = default;
    PlayerServices& operator=(PlayerServices&&) = default;
    // Aids still held are taken down as at their end.
    ~PlayerServices();
};

// Every aid still held, taken down as at its end: before the copy that made
// them is discarded, the game lets go of them.
inline void tear_down_spawn_aids(PlayerServices& services) {
    if (services.tear_down_aids) services.tear_down_aids(services);
}

// Starts a service: its step joins the upkeep.
inline void start_service(PlayerServices& services, ServiceSlot slot, ServiceStep step) {
    services.steps[slot] = step;
    services.active = true;
}

// The options' values are clamped into their range when applied.
inline float clamped_option(float value, float low, float high) {
    if (!(value >= low)) return low;  // NaN too
    return value > high ? high : value;
}

}  // namespace zarvo
