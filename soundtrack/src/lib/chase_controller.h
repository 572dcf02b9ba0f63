// Turns the player's wanted level into music: started, moved between heat
// tiers, replaced when a track ends, faded out after the escape. Every call
// runs while its caller holds the mod state.
#pragma once

#include "lib/mod_state.h"
#include "runtime/mod_context.h"

namespace zarvo::soundtrack {

inline constexpr u64 kChaseIntervalMs = 100;
inline constexpr u64 kStatusPollMs = 500;

u64 xorshift_step(u64 x);
void reseed(ModState& state, u64 now_ms);
Optional<Track> choose_track(ModState& state, HeatTier tier);

bool start_track(ModState& state, ModContext& context, u64 now_ms, HeatTier tier, bool test, bool keep);
bool play_track(ModState& state, ModContext& context, u64 now_ms, Track const& track, HeatTier tier, bool test);
void start_fade(ModState& state, u64 now_ms);
void stop_playback(ModState& state);
void skip_track(ModState& state, ModContext& context, u64 now_ms);

// The chase timer's step; the next run is due at now + 100 ms.
TimerOutcome tick(ModState& state, ModContext& context, u64 now_ms);

}  // namespace zarvo::soundtrack
