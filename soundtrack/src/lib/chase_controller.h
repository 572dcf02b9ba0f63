// Turns the player's wanted level into music: started, moved between heat
// tiers, replaced when a track ends, faded out after the escape. Every call
// runs while its caller holds the mod state.
#pragma once

#include "lib/mod_state.h"
#include "shared/mod_context.h"

namespace zarvo::soundtrack {

inline constexpr u64 kChaseIntervalMs = 100;
inline constexpr u64 kStatusPollMs = 500;

// Music for the chase, or test playback (no wanted level needed, toasts say
// "Velmora (Test)").
enum class PlayPurpose : u8 { Chase, Test };
// What start_track does when the chosen track is the one already playing.
enum class WhenSameTrack : u8 { Restart, KeepPlaying };

u64 xorshift_step(u64 x);
void reseed(ModState& state, u64 now_ms);
// Failed tracks are passed over; none when no list has a track left.
Optional<Track> choose_track(ModState& state, HeatTier tier);

// Chooses and plays a track; when its start fails and the list has another
// track left, that one is tried in the same call. True when a track plays.
bool start_track(ModState& state, ModContext& context, u64 now_ms, HeatTier tier, PlayPurpose purpose,
                 WhenSameTrack same_track);
bool play_track(ModState& state, ModContext& context, u64 now_ms, Track const& track, HeatTier tier,
                PlayPurpose purpose);
void start_fade(ModState& state, u64 now_ms);
void stop_playback(ModState& state);
void skip_track(ModState& state, ModContext& context, u64 now_ms);

// What the audio backend answered since the last call (starts that played
// or failed, status answers), oldest first. Every tick begins with it; a
// test that lets the worker finish calls it to see the outcome at once.
void take_backend_answers(ModState& state, ModContext& context, u64 now_ms);

// The chase timer's step; the next run is due at now + 100 ms.
TimerOutcome tick(ModState& state, ModContext& context, u64 now_ms);

}  // namespace zarvo::soundtrack
