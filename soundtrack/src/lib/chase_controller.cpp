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
constexpr u32 kHighestWantedLevel = 6;

bool same_path(Track const& a, Track const& b) { return equals_ignoring_ascii_case(a.path.view(), b.path.view()); }

HeatTier tier_of(u32 wanted_level) {
    return wanted_level == 0 ? HeatTier::All : heat_tier_for_wanted_level(wanted_level);
}

// 0 when the game cannot tell.
u32 read_wanted_level() {
    ErrorOr<u32> level = player_wanted_level();
    if (level.is_error()) return 0;
    return level.value() > kHighestWantedLevel ? kHighestWantedLevel : level.value();
}

bool tier_has_tracks(ModState const& state, HeatTier tier) {
    return has_playable(state.library, tier_tracks(state.library, tier));
}

bool is_chase_playing(Playback const& playback) { return playback.is(PlaybackTag::Playing) && !playback.test; }

// The first entry from `start` on, wrapping, that has not failed; `avoid` is
// taken only when nothing else is left.
Optional<usize> first_playable_from(TrackLibrary const& library, Vector<Track> const& list, usize start,
                                    Track const* avoid) {
    usize const count = list.size();
    Optional<usize> avoided;
    for (usize step = 0; step < count; ++step) {
        usize index = (start + step) % count;
        if (has_failed(library, list[index])) continue;
        if (avoid != nullptr && same_path(list[index], *avoid)) {
            avoided = index;
            continue;
        }
        return index;
    }
    return avoided;
}

// Nothing to choose from: an empty library, or one whose every track failed.
// Each is told once per rescan.
void report_nothing_to_play(ModState& state, ModContext& context) {
    TrackLibrary& library = state.library;
    if (library.all.is_empty()) {
        if (library.warned_empty) return;
        library.warned_empty = true;
        (void)context.notify(format("Velmora: No MP3/WAV tracks in {}", library.display_folder.view()).view());
        return;
    }
    if (library.warned_all_failed) return;
    library.warned_all_failed = true;
    log_format("velmora: every track in {} failed to play; none is tried again until the folder is reloaded",
               library.folder.view());
    (void)context.notify(format("Velmora: No playable MP3/WAV tracks in {}", library.display_folder.view()).view());
}

enum class StartResult : u8 {
    Played,
    TrackFailed,  // this track cannot play; another may
    NotPlayed,    // no audio, or the request did not get through
};

StartResult try_play(ModState& state, ModContext& context, u64 now_ms, Track const& track, HeatTier tier,
                     PlayPurpose purpose) {
    if (!audio_backend::available()) {
        if (!state.warned_no_audio) {
            state.warned_no_audio = true;
            log_line("velmora: winmm.dll!mciSendStringW unavailable");
            (void)context.notify("Velmora: Windows audio (winmm.dll) unavailable");
        }
        return StartResult::NotPlayed;
    }
    bool const test = purpose == PlayPurpose::Test;
    audio_backend::stop();
    ErrorOr<void, i32> played = audio_backend::play_file(track.path.view(), state.volume);
    if (played.is_error()) {
        report_failed_start(context, track.path.view(), played.error());
        stop_playback(state);
        // -1 is the backend's own failure, not the file's.
        if (played.error() < 0) return StartResult::NotPlayed;
        mark_failed(state.library, track);
        return StartResult::TrackFailed;
    }
    log_format("velmora: playing \"{}\" (vol={}%, tier={}, test={})", track.name.view(), state.volume,
               heat_tier_label(tier), test);
    if (state.toasts) (void)context.notify(format("{}: {}", test ? "Velmora (Test)" : "Velmora", track.name.view()).view());
    state.current = track.clone();
    state.playback = Playback::playing(tier, test);
    state.stamp = now_ms;
    state.heard_playing = false;
    state.start_returned_ms = zarvo::now_ms();
    return StartResult::Played;
}

enum class PollResult : u8 { NotDue, StillPlaying, Ended, NeverPlayed };

// Asks the device at most every 500 ms per track.
PollResult poll_status(ModState& state, u64 now_ms) {
    if (elapsed_since(now_ms, state.stamp) < kStatusPollMs) return PollResult::NotDue;
    if (audio_backend::is_playing()) {
        state.stamp = now_ms;
        if (elapsed_since(now_ms, state.start_returned_ms) >= kStatusPollMs) state.heard_playing = true;
        return PollResult::StillPlaying;
    }
    // A question the backend could not answer says nothing about the track.
    if (state.heard_playing || audio_backend::is_broken()) return PollResult::Ended;
    return PollResult::NeverPlayed;
}

// After a poll: an ended track is followed by the next one; a track that
// never played is skipped from now on.
void follow_poll(ModState& state, ModContext& context, u64 now_ms, PollResult poll, HeatTier tier,
                 PlayPurpose purpose) {
    if (poll == PollResult::NotDue || poll == PollResult::StillPlaying) return;
    if (poll == PollResult::NeverPlayed && state.current) {
        log_format("velmora: {} was not playing at its first status poll; skipped until the folder is reloaded",
                   state.current->path.view());
        mark_failed(state.library, *state.current);
    }
    if (!start_track(state, context, now_ms, tier, purpose, WhenSameTrack::Restart)) stop_playback(state);
}

void tick_idle(ModState& state, ModContext& context, u64 now_ms, u32 wanted_level, HeatTier wanted_tier) {
    if (wanted_level > 0 && state.enabled)
        (void)start_track(state, context, now_ms, wanted_tier, PlayPurpose::Chase, WhenSameTrack::Restart);
}

// Goes on from track to track until stopped; the wanted level plays no part.
void tick_test_playback(ModState& state, ModContext& context, u64 now_ms) {
    follow_poll(state, context, now_ms, poll_status(state, now_ms), HeatTier::All, PlayPurpose::Test);
}

void tick_chase_playing(ModState& state, ModContext& context, u64 now_ms, u32 wanted_level, HeatTier wanted_tier) {
    if (wanted_level == 0) {
        start_fade(state, now_ms);
    } else if (state.heat_tiers && wanted_tier != state.playback.tier && tier_has_tracks(state, wanted_tier)) {
        (void)start_track(state, context, now_ms, wanted_tier, PlayPurpose::Chase, WhenSameTrack::KeepPlaying);
    } else {
        follow_poll(state, context, now_ms, poll_status(state, now_ms), wanted_tier, PlayPurpose::Chase);
    }
}

void tick_fading(ModState& state, ModContext& context, u64 now_ms, u32 wanted_level, HeatTier wanted_tier) {
    Playback const fade = state.playback;
    if (wanted_level > 0 && state.enabled) {
        if (wanted_tier == fade.tier || !state.heat_tiers || !tier_has_tracks(state, wanted_tier)) {
            audio_backend::set_volume(state.volume);
            state.playback = Playback::playing(wanted_tier, false);
            state.stamp = now_ms;
        } else {
            // A fading track is never kept: the new one starts at full volume.
            (void)start_track(state, context, now_ms, wanted_tier, PlayPurpose::Chase, WhenSameTrack::KeepPlaying);
        }
        return;
    }
    u64 const fade_elapsed = elapsed_since(now_ms, state.stamp);
    if (fade_elapsed >= state.fade_out_ms) {
        stop_playback(state);
        return;
    }
    // Linear from the starting volume down to 0 at the fade's end.
    u64 const volume_now = ((state.fade_out_ms - fade_elapsed) * fade.from_volume) / state.fade_out_ms;
    if (volume_now != fade.current_volume) {
        audio_backend::set_volume(static_cast<u8>(volume_now));
        state.playback.current_volume = static_cast<u8>(volume_now);
    }
}

}  // namespace

u64 xorshift_step(u64 x) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
}

void reseed(ModState& state, u64 now_ms) {
    u64 mixed = (now_ms * kInitialRandomState) ^ state.random_state;
    u64 seed = mixed ^ kReseedMix;
    if (seed == 0) seed = kZeroStateReplacement;
    state.random_state = xorshift_step(seed);
}

Optional<Track> choose_track(ModState& state, HeatTier tier) {
    u64 random = 0;
    if (state.shuffle) {
        if (state.random_state == 0) state.random_state = kZeroStateReplacement;
        state.random_state = xorshift_step(state.random_state);
        random = state.random_state;
    }
    Vector<Track> const* list = list_for(state.library, tier, state.heat_tiers);
    if (list == nullptr) return none;
    usize const count = list->size();
    Optional<usize> index;
    if (count == 1) {
        index = first_playable_from(state.library, *list, 0, nullptr);
    } else if (!state.shuffle) {
        index = first_playable_from(state.library, *list, static_cast<usize>(state.sequence % count), nullptr);
        if (index) state.sequence = *index + 1;
    } else {
        // The only repeat rule: shuffle never picks the current track twice
        // in a row while another is left.
        Track const* current = state.current ? &*state.current : nullptr;
        index = first_playable_from(state.library, *list, static_cast<usize>(random % count), current);
    }
    if (!index) return none;
    return (*list)[*index].clone();
}

bool play_track(ModState& state, ModContext& context, u64 now_ms, Track const& track, HeatTier tier,
                PlayPurpose purpose) {
    return try_play(state, context, now_ms, track, tier, purpose) == StartResult::Played;
}

bool start_track(ModState& state, ModContext& context, u64 now_ms, HeatTier tier, PlayPurpose purpose,
                 WhenSameTrack same_track) {
    // Each failed start marks its track, so this ends once the list runs out.
    for (;;) {
        Optional<Track> chosen = choose_track(state, tier);
        if (!chosen) {
            report_nothing_to_play(state, context);
            return false;
        }
        if (same_track == WhenSameTrack::KeepPlaying && state.playback.is(PlaybackTag::Playing) && state.current &&
            same_path(*chosen, *state.current)) {
            state.playback = Playback::playing(tier, purpose == PlayPurpose::Test);
            state.stamp = now_ms;
            return true;
        }
        switch (try_play(state, context, now_ms, *chosen, tier, purpose)) {
            case StartResult::Played: return true;
            case StartResult::NotPlayed: return false;
            case StartResult::TrackFailed: break;
        }
    }
}

void start_fade(ModState& state, u64 now_ms) {
    if (state.fade_out_ms == 0 || state.volume == 0) {
        stop_playback(state);
    } else if (state.playback.is(PlaybackTag::Playing)) {
        state.playback = Playback::fading(state.volume, state.volume, state.playback.tier);
        state.stamp = now_ms;
    } else if (state.playback.is(PlaybackTag::Fading)) {
        u8 const volume_now = state.playback.current_volume;
        state.playback = Playback::fading(volume_now, volume_now, state.playback.tier);
        state.stamp = now_ms;
    }
}

void stop_playback(ModState& state) {
    audio_backend::stop();
    state.playback = Playback::idle();
    state.current.reset();
}

void skip_track(ModState& state, ModContext& context, u64 now_ms) {
    bool const in_test_playback = state.playback.is(PlaybackTag::Playing) && state.playback.test;
    if (in_test_playback || state.wanted_level == 0)
        (void)start_track(state, context, now_ms, HeatTier::All, PlayPurpose::Test, WhenSameTrack::Restart);
    else
        (void)start_track(state, context, now_ms, tier_of(state.wanted_level), PlayPurpose::Chase,
                          WhenSameTrack::Restart);
}

TimerOutcome tick(ModState& state, ModContext& context, u64 now_ms) {
    u32 const wanted_level = read_wanted_level();
    state.wanted_level = wanted_level;
    HeatTier const wanted_tier = tier_of(wanted_level);

    if (!state.enabled && is_chase_playing(state.playback)) start_fade(state, now_ms);

    switch (state.playback.tag) {
        case PlaybackTag::Idle: tick_idle(state, context, now_ms, wanted_level, wanted_tier); break;
        case PlaybackTag::Playing:
            if (state.playback.test)
                tick_test_playback(state, context, now_ms);
            else
                tick_chase_playing(state, context, now_ms, wanted_level, wanted_tier);
            break;
        case PlaybackTag::Fading: tick_fading(state, context, now_ms, wanted_level, wanted_tier); break;
    }
    report_if_audio_broke(context);
    return TimerOutcome{true, now_ms + kChaseIntervalMs};
}

}  // namespace zarvo::soundtrack
