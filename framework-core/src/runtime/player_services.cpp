/*
 * Runs the player services from a table of step functions, split into two halves that the frame
 * calls separately. A service queues its data and hands its step to start_service, as retire_scene
 * does; slots that hold no step are skipped. The second half ends by recomputing the active flag
 * from what is still queued or switched on.
 */
#include "runtime/player_services.h"

namespace zarvo {

namespace {

constexpr u64 kSceneStepMs = 1000;

// A scene retired at 5000 is due at once; its first step moves the next one to 6000, so a frame at
// 5999 passes it by. The index stays put after a removal, because another entry may now occupy
// that slot.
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

}  // namespace

bool PlayerServices::has_work() const {
    return invincible || character_options.any() || world_options.any() || teleport_pending || focus_pending ||
           !model_requests.is_empty() || !followers.is_empty() || !retiring_scenes.is_empty() ||
           !spawn_aids.is_empty() || !delayed_calls.is_empty() || !seating_jobs.is_empty() || !weapon_draws.is_empty();
}

// The body runs before the members are destroyed, so the spawn aids are still there to be torn
// down.
PlayerServices::~PlayerServices() { tear_down_spawn_aids(*this); }

void maintain_player_services(PlayerServices& services, u64 now_ms) {
    for (usize slot = 0; slot < kFirstWorldRequestStep; ++slot)
        if (services.steps[slot]) services.steps[slot](services, now_ms);
}

void serve_world_requests(PlayerServices& services, u64 now_ms) {
    for (usize slot = kFirstWorldRequestStep; slot < kServiceSteps; ++slot)
        if (services.steps[slot]) services.steps[slot](services, now_ms);
    // Must follow the steps: they may have emptied the last queue, or left work for another frame.
    services.active = services.has_work();
}

void retire_scene(PlayerServices& services, MovieScene scene, u64 now_ms) {
    services.retiring_scenes.push(RetiringScene{std::move(scene), now_ms});
    start_service(services, kRetiringScenesStep, [](PlayerServices& s, u64 now) {
        if (!s.retiring_scenes.is_empty()) step_retiring_scenes(s, now);
    });
}

}  // namespace zarvo
