// The player services' upkeep in the frame and the requests that start
// them; their state is in shared/service_state.h.
#pragma once

#include "shared/service_state.h"

namespace zarvo {

// The first half of the frame's upkeep: invincibility, the options,
// teleport, streaming focus, automatic model requests, followers and
// retiring scenes.
void maintain_player_services(PlayerServices& services, u64 now_ms);
// The second half, after the store save: delayed calls, spawn aids, seating
// jobs and weapon draws.
void serve_world_requests(PlayerServices& services, u64 now_ms);

// Starting services; the frame tick does the rest.
void set_invincible(PlayerServices& services, bool on);
ErrorOr<void> request_teleport(PlayerServices& services, float x, float y, float fallback_z, u64 now_ms);
void hold_streaming_focus(PlayerServices& services, FocusRecord const& record, u64 hold_ms, u64 now_ms);
// The first unused request for the model is marked used; false when none.
// A used request goes with the spawn aid that releases it, or at the minute.
bool use_model_request(PlayerServices& services, u64 model);
// One entry per pair: adding it again changes nothing.
void add_follower(PlayerServices& services, EntityRef const& entity, u32 object_id);
// Retired over two steps at least 1000 ms apart, the first at the next frame.
void retire_scene(PlayerServices& services, MovieScene scene, u64 now_ms);
void add_spawn_aid(PlayerServices& services, EntityRef const& vehicle, u64 model, bool release_request, u64 now_ms);

}  // namespace zarvo
