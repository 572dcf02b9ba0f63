#include "lib/chase_controller.h"

#include "audio_backend/audio_backend.h"
#include "lib/audio_failure.h"
#include "engine/game_access.h"
#include "log/clock.h"
#include "log/log.h"
#include "support/ascii.h"

namespace zarvo::soundtrack {

namespace {

constexpr u64 kZeroStateReplacement = 0xd1b54a32d192ed03ULL;
constexpr u64 kReseedMix = 0xa5a55a5af0f00f0fULL;

bool same_path(Track const& a, Track const& b) { return equals_ignoring_ascii_case(a.path.view(), b.path.view()); }

HeatTier tier_of(u32 wanted) { return wanted == 0 ? HeatTier::All : heat_tier_for_wanted_level(wanted); }

u32 read_wanted_level() {
    ErrorOr<u32> level = player_wanted_level();
    if (level.is_error()) return 0;
    u32 w = level.value();
    return w > 6 ? 6 : w;
}

bool tier_has_tracks(ModState const& state, HeatTier tier) { return !tier_tracks(state.library, tier).is_empty(); }

}  // namespace

u64 xorshift_step(u64 x) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
}

void reseed(ModState& state, u64 now_ms) {
    u64 x = (now_ms * kInitialRandomState) ^ state.random_state;
    u64 y = x ^ kReseedMix;
    if (y == 0) y = kZeroStateReplacement;
    state.random_state = xorshift_step(y);
}

Optional<Track> choose_track(ModState& state, HeatTier tier) {
    u64 r = 0;
    if (state.shuffle) {
        if (state.random_state == 0) state.random_state = kZeroStateReplacement;
        state.random_state = xorshift_step(state.random_state);
        r = state.random_state;
    }
    Vector<Track> const* list = list_for(state.library, tier, state.heat_tiers);
    if (list == nullptr || list->is_empty()) return none;
    usize n = list->size();
    usize i;
    if (n == 1) {
        i = 0;
    } else if (!state.shuffle) {
        i = static_cast<usize>(state.sequence % n);
        state.sequence = i + 1;
    } else {
        i = static_cast<usize>(r % n);
        if (state.current && same_path((*list)[i], *state.current)) i = (i + 1) % n;
    }
    return (*list)[i].clone();
}

bool play_track(ModState& state, ModContext& context, u64 now_ms, Track const& track, HeatTier tier, bool test) {
    if (!audio_backend::available()) {
        if (!state.warned_no_audio) {
            state.warned_no_audio = true;
            log_line("velmora: winmm.dll!mciSendStringW unavailable");
            context.notify("Velmora: Windows audio (winmm.dll) unavailable");
        }
        return false;
    }
    audio_backend::stop();
    ErrorOr<void, i32> played = audio_backend::play_file(track.path.view(), state.volume);
    if (played.is_error()) {
        report_failed_start(context, track.path.view(), played.error());
        stop_playback(state);
        return false;
    }
    log_format("velmora: playing \"{}\" (vol={}%, tier={}, test={})", track.name.view(), state.volume,
               heat_tier_label(tier), test);
    if (state.toasts) context.notify(format("{}: {}", test ? "Velmora (Test)" : "Velmora", track.name.view()).view());
    state.current = track.clone();
    state.playback = Playback::playing(tier, test);
    state.stamp = now_ms;
    return true;
}

bool start_track(ModState& state, ModContext& context, u64 now_ms, HeatTier tier, bool test, bool keep) {
    Optional<Track> chosen = choose_track(state, tier);
    if (!chosen) {
        if (!state.library.warned_empty) {
            state.library.warned_empty = true;
            context.notify(format("Velmora: No MP3/WAV tracks in {}", state.library.display_folder.view()).view());
        }
        return false;
    }
    if (keep && state.playback.is(PlaybackTag::Playing) && state.current && same_path(*chosen, *state.current)) {
        state.playback = Playback::playing(tier, test);
        state.stamp = now_ms;
        return true;
    }
    return play_track(state, context, now_ms, *chosen, tier, test);
}

void start_fade(ModState& state, u64 now_ms) {
    if (state.fade_out_ms == 0 || state.volume == 0) {
        stop_playback(state);
    } else if (state.playback.is(PlaybackTag::Playing)) {
        state.playback = Playback::fading(state.volume, state.volume, state.playback.tier);
        state.stamp = now_ms;
    } else if (state.playback.is(PlaybackTag::Fading)) {
        u8 now_at = state.playback.current_volume;
        state.playback = Playback::fading(now_at, now_at, state.playback.tier);
        state.stamp = now_ms;
    }
}

void stop_playback(ModState& state) {
    audio_backend::stop();
    state.playback = Playback::idle();
    state.current.reset();
}

void skip_track(ModState& state, ModContext& context, u64 now_ms) {
    if (state.playback.is(PlaybackTag::Playing) && state.playback.test) {
        (void)start_track(state, context, now_ms, HeatTier::All, true, false);
        return;
    }
    u32 w = state.wanted_level;
    if (w == 0)
        (void)start_track(state, context, now_ms, HeatTier::All, true, false);
    else
        (void)start_track(state, context, now_ms, tier_of(w), false, false);
}

TimerOutcome tick(ModState& state, ModContext& context, u64 now_ms) {
    u32 w = read_wanted_level();
    state.wanted_level = w;
    HeatTier f = tier_of(w);
    Playback const p = state.playback;

    if (!state.enabled && p.is(PlaybackTag::Playing) && !p.test) start_fade(state, now_ms);

    Playback const q = state.playback;
    if (q.is(PlaybackTag::Idle)) {
        if (w > 0 && state.enabled) (void)start_track(state, context, now_ms, f, false, false);
    } else if (q.is(PlaybackTag::Playing) && q.test) {
        if (elapsed_since(now_ms, state.stamp) >= kStatusPollMs) {
            if (audio_backend::is_playing())
                state.stamp = now_ms;
            else if (!start_track(state, context, now_ms, HeatTier::All, true, false))
                stop_playback(state);
        }
    } else if (q.is(PlaybackTag::Playing)) {
        if (w == 0) {
            start_fade(state, now_ms);
        } else if (state.heat_tiers && f != q.tier && tier_has_tracks(state, f)) {
            (void)start_track(state, context, now_ms, f, false, true);
        } else if (elapsed_since(now_ms, state.stamp) >= kStatusPollMs) {
            if (audio_backend::is_playing())
                state.stamp = now_ms;
            else if (!start_track(state, context, now_ms, f, false, false))
                stop_playback(state);
        }
    } else {  // Fading
        if (w > 0 && state.enabled) {
            if (f == q.tier || !state.heat_tiers || !tier_has_tracks(state, f)) {
                audio_backend::set_volume(state.volume);
                state.playback = Playback::playing(f, false);
                state.stamp = now_ms;
            } else {
                (void)start_track(state, context, now_ms, f, false, true);
            }
        } else {
            u64 e = elapsed_since(now_ms, state.stamp);
            if (e < state.fade_out_ms) {
                u64 u = ((state.fade_out_ms - e) * q.from_volume) / state.fade_out_ms;
                if (u != q.current_volume) {
                    audio_backend::set_volume(static_cast<u8>(u));
                    state.playback.current_volume = static_cast<u8>(u);
                }
            } else {
                stop_playback(state);
            }
        }
    }
    report_if_audio_broke(context);
    return TimerOutcome{true, now_ms + kChaseIntervalMs};
}

}  // namespace zarvo::soundtrack
