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
constexpr StringView kStoppedLine = "velmora: music stopped";

// Only music the log said was playing is said to stop.
void log_stop(ModState const& state) {
    if (!state.playback.is(PlaybackTag::Idle) && !state.start_awaited) log_line(kStoppedLine);
}

bool same_path(Track const& a, Track const& b) { return equals_ignoring_ascii_case(a.path.view(), b.path.view()); }

HeatTier tier_of(u32 wanted_level) {
    return wanted_level == 0 ? HeatTier::All : heat_tier_for_wanted_level(wanted_level);
}

// 0 when the game cannot tell.
u32 read_wanted_level() {
    ErrorOr<u32> level = player_wanted_level();
    // An unreadable level therefore acts like a chase that has ended: chase music fades out.
    if (level.is_error()) return 0;
    return level.value() > kHighestWantedLevel ? kHighestWantedLevel : level.value();
}

bool tier_has_tracks(ModState const& state, HeatTier tier) {
    return has_playable(state.library, tier_tracks(state.library, tier));
}

// Test playback is left out, so switching the mod off does not fade a track the player is trying
// out.
bool is_chase_playing(Playback const& playback) { return playback.is(PlaybackTag::Playing) && !playback.test; }

// The first entry from `start` on, wrapping, that has not failed; `avoid` is
// taken only when nothing else is left.
Optional<usize> first_playable_from(TrackLibrary const& library, Vector<Track> const& list, usize start,
                                    Track const* avoid) {
    usize const count = list.size();
    Optional<usize> avoided;
    for (usize step = 0; step < count; ++step) {
        // With 3 entries and a start of 2 the order is 2, 0, 1, so each entry is looked at once.
        usize index = (start + step) % count;
        if (has_failed(library, list[index])) continue;
        if (avoid != nullptr && same_path(list[index], *avoid)) {
            avoided = index;
            continue;
        }
        return index;
    }
    // Holds the avoided track if it is the only one left that has not failed, so a lone playable
    // track repeats; none if every entry failed.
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
    Played,       // asked for; the answer comes at a later tick
    TrackFailed,  // this track cannot play; another may
    NotPlayed,    // no audio, or the request did not get through
};

constexpr usize kPlaysInFlight = 8;
// A track that stops on its own this soon after its start answered played
// next to nothing; the second time in a row it is skipped like a failed one.
constexpr u64 kShortPlayMs = 2'000;
constexpr usize kShortPlaysAllowed = 2;

void tell_no_audio(ModState& state, ModContext& context) {
    if (state.warned_no_audio) return;
    state.warned_no_audio = true;
    log_line("velmora: winmm.dll!mciSendStringW unavailable");
    (void)context.notify("Velmora: Windows audio (winmm.dll) unavailable");
}

StartResult try_play(ModState& state, ModContext& context, u64 now_ms, Track const& track, HeatTier tier,
                     PlayPurpose purpose) {
    if (!audio_backend::available()) {
        tell_no_audio(state, context);
        return StartResult::NotPlayed;
    }
    audio_backend::stop();
    ErrorOr<u32, i32> asked = audio_backend::play_file(track.path.view(), state.volume);
    if (asked.is_error()) {
        // Not even queued: the backend itself failed, not the file.
        report_failed_start(context, track.path.view(), asked.error());
        stop_playback(state);
        return StartResult::NotPlayed;
    }
    if (state.plays_in_flight.size() == kPlaysInFlight) state.plays_in_flight.remove(0);
    state.plays_in_flight.push({asked.value(), track.clone()});
    // Playing from now on, as if the start will succeed; its answer, at a
    // later tick, logs it or corrects it.
    state.current = track.clone();
    state.playback = Playback::playing(tier, purpose == PlayPurpose::Test);
    state.stamp = now_ms;
    state.current_ticket = asked.value();
    state.start_awaited = true;
    state.start_volume = state.volume;
    state.heard_playing = false;
    state.status_asked = false;
    return StartResult::Played;
}

bool is_current_start(ModState const& state, u32 ticket) {
    return state.start_awaited && state.current_ticket == ticket && !state.playback.is(PlaybackTag::Idle);
}

void started(ModState& state, ModContext& context, u64 now_ms) {
    Track const& track = *state.current;
    bool const test = state.playback.test;
    log_format("velmora: playing \"{}\" (vol={}%, tier={}, test={})", track.name.view(), state.start_volume,
               heat_tier_label(state.playback.tier), test);
    // A track already fading out when its start is answered is not announced.
    if (state.toasts && state.playback.is(PlaybackTag::Playing))
        (void)context.notify(format("{}: {}", test ? "Velmora (Test)" : "Velmora", track.name.view()).view());
    state.start_awaited = false;
    state.start_returned_ms = now_ms;
}

// The current track's start failed: today's failure rules, a tick later.
void start_failed(ModState& state, ModContext& context, u64 now_ms, Track const& track, i32 error) {
    HeatTier const tier = state.playback.tier;
    PlayPurpose const purpose = state.playback.test ? PlayPurpose::Test : PlayPurpose::Chase;
    bool const fading = state.playback.is(PlaybackTag::Fading);
    report_failed_start(context, track.path.view(), error);
    stop_playback(state);
    // -1 is the backend's own failure, not the file's.
    if (error < 0) return;
    mark_failed(state.library, track);
    if (!fading) (void)start_track(state, context, now_ms, tier, purpose, WhenSameTrack::Restart);
}

void take_play_answer(ModState& state, ModContext& context, u64 now_ms, audio_backend::Answer const& answer) {
    using Kind = audio_backend::Answer::Kind;
    Optional<Track> track;
    for (usize i = 0; i < state.plays_in_flight.size(); ++i)
        if (state.plays_in_flight[i].ticket == answer.ticket) {
            track = std::move(state.plays_in_flight[i].track);
            state.plays_in_flight.remove(i);
            break;
        }
    if (!track) return;
    bool const current = is_current_start(state, answer.ticket);
    if (answer.kind == Kind::NoAudio) {
        tell_no_audio(state, context);
        if (current) {
            state.playback = Playback::idle();
            state.current.reset();
            state.start_awaited = false;
        }
    } else if (answer.kind == Kind::PlayFailed) {
        if (current) {
            start_failed(state, context, now_ms, *track, answer.error);
        } else if (answer.error >= 0) {
            // No longer wanted, but the file is still one MCI cannot play.
            report_failed_start(context, track->path.view(), answer.error);
            mark_failed(state.library, *track);
        }
    } else if (current) {
        started(state, context, now_ms);
    }
}

enum class PollResult : u8 { NotDue, StillPlaying, Ended, NeverPlayed };

// Asks the device at most every 500 ms per track; the answer is taken at a
// later tick.
void poll_status(ModState& state, u64 now_ms) {
    if (state.status_asked || state.start_awaited || elapsed_since(now_ms, state.stamp) < kStatusPollMs) return;
    audio_backend::ask_status();
    state.status_asked = true;
    state.status_asked_ms = now_ms;
}

usize short_plays_of(TrackLibrary const& library, Track const& track) {
    usize count = 0;
    for (auto const& path : library.short_plays) count += equals_ignoring_ascii_case(path.view(), track.path.view());
    return count;
}

// After a poll: an ended track is followed by the next one; a track that
// never played, or twice stopped right after its start, is skipped from now
// on.
void follow_poll(ModState& state, ModContext& context, u64 now_ms, PollResult poll, HeatTier tier,
                 PlayPurpose purpose) {
    if (poll == PollResult::NotDue || poll == PollResult::StillPlaying) return;
    if (poll == PollResult::NeverPlayed && state.current) {
        log_format("velmora: {} was not playing at its first status poll; skipped until the folder is reloaded",
                   state.current->path.view());
        mark_failed(state.library, *state.current);
    } else if (state.current && !audio_backend::is_broken() &&
               elapsed_since(now_ms, state.start_returned_ms) < kShortPlayMs) {
        // Counted in a row: another track between them starts the count anew.
        Vector<String>& short_plays = state.library.short_plays;
        if (!short_plays.is_empty() && !equals_ignoring_ascii_case(short_plays.last().view(), state.current->path.view()))
            short_plays.clear();
        short_plays.push(state.current->path.clone());
        if (short_plays_of(state.library, *state.current) >= kShortPlaysAllowed) {
            log_format("velmora: {} stopped right after its start twice; skipped until the folder is reloaded",
                       state.current->path.view());
            mark_failed(state.library, *state.current);
        }
    }
    if (!start_track(state, context, now_ms, tier, purpose, WhenSameTrack::Restart)) stop_playback(state);
}

void take_status_answer(ModState& state, ModContext& context, u64 now_ms, bool playing) {
    state.status_asked = false;
    if (playing) {
        state.stamp = state.status_asked_ms;
        if (elapsed_since(state.status_asked_ms, state.start_returned_ms) >= kStatusPollMs)
            state.heard_playing = true;
        return;
    }
    PollResult const poll = state.heard_playing ? PollResult::Ended : PollResult::NeverPlayed;
    if (state.playback.test) {
        follow_poll(state, context, now_ms, poll, HeatTier::All, PlayPurpose::Test);
    } else if (state.wanted_level > 0 && state.enabled) {
        follow_poll(state, context, now_ms, poll, tier_of(state.wanted_level), PlayPurpose::Chase);
    }
    // Otherwise the chase music fades out at this tick anyway.
}

void tick_idle(ModState& state, ModContext& context, u64 now_ms, u32 wanted_level, HeatTier wanted_tier) {
    // A failed start leaves the state idle, so it is tried again on each tick while the level
    // lasts.
    if (wanted_level > 0 && state.enabled)
        (void)start_track(state, context, now_ms, wanted_tier, PlayPurpose::Chase, WhenSameTrack::Restart);
}

// Goes on from track to track until stopped; the wanted level plays no part.
void tick_test_playback(ModState& state, u64 now_ms) { poll_status(state, now_ms); }

void tick_chase_playing(ModState& state, ModContext& context, u64 now_ms, u32 wanted_level, HeatTier wanted_tier) {
    if (wanted_level == 0) {
        start_fade(state, now_ms);
    } else if (state.heat_tiers && wanted_tier != state.playback.tier && tier_has_tracks(state, wanted_tier)) {
        (void)start_track(state, context, now_ms, wanted_tier, PlayPurpose::Chase, WhenSameTrack::KeepPlaying);
    } else {
        poll_status(state, now_ms);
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
        log_stop(state);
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

// Starting from 1, the three steps give 8193, 8257 and 1082269761. Zero stays zero for ever, which
// is why callers replace a zero state before stepping.
u64 xorshift_step(u64 x) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
}

void reseed(ModState& state, u64 now_ms) {
    // The old state is mixed in, so the result depends on earlier draws as well as on the time.
    // The multiplication simply wraps at 64 bits.
    u64 mixed = (now_ms * kInitialRandomState) ^ state.random_state;
    u64 seed = mixed ^ kReseedMix;
    if (seed == 0) seed = kZeroStateReplacement;
    state.random_state = xorshift_step(seed);
}

Optional<Track> choose_track(ModState& state, HeatTier tier) {
    u64 random = 0;
    if (state.shuffle) {
        if (state.random_state == 0) state.random_state = kZeroStateReplacement;
        // Advanced before the list is looked up, so the random state moves on even when no track
        // can be chosen.
        state.random_state = xorshift_step(state.random_state);
        random = state.random_state;
    }
    Vector<Track> const* list = list_for(state.library, tier, state.heat_tiers);
    if (list == nullptr) return none;
    usize const count = list->size();
    Optional<usize> index;
    // A single track needs neither a position nor a repeat rule; it may follow itself, and the
    // sequence stays where it was.
    if (count == 1) {
        index = first_playable_from(state.library, *list, 0, nullptr);
    } else if (!state.shuffle) {
        index = first_playable_from(state.library, *list, static_cast<usize>(state.sequence % count), nullptr);
        // Counts on from the entry really taken, so failed ones are not visited twice. With 3
        // entries, a sequence of 1 and entry 1 failed, entry 2 is taken and 3 is stored; the next
        // call starts at 3 % 3 = 0.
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
    // Plays just the given track: unlike start_track, it does not go on to another when this one
    // fails.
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
        // Under shuffle this matches only when the current track is the last playable one, as
        // choose_track avoids it otherwise. The device is left alone; only the tier, the purpose
        // and the poll time are renewed.
        if (same_track == WhenSameTrack::KeepPlaying && state.playback.is(PlaybackTag::Playing) && state.current &&
            same_path(*chosen, *state.current)) {
            state.playback = Playback::playing(tier, purpose == PlayPurpose::Test);
            state.stamp = now_ms;
            return true;
        }
        switch (try_play(state, context, now_ms, *chosen, tier, purpose)) {
            case StartResult::Played: return true;
            case StartResult::NotPlayed: return false;
            // Leaves the switch, not the loop, so another track is chosen. NotPlayed has to return
            // instead: it marks no track, and the loop could go round without end.
            case StartResult::TrackFailed: break;
        }
    }
}

void start_fade(ModState& state, u64 now_ms) {
    if (state.fade_out_ms == 0 || state.volume == 0) {
        log_stop(state);
        stop_playback(state);
    } else if (state.playback.is(PlaybackTag::Playing)) {
        state.playback = Playback::fading(state.volume, state.volume, state.playback.tier);
        state.stamp = now_ms;
        log_format("velmora: fading out over {} ms", state.fade_out_ms);
    } else if (state.playback.is(PlaybackTag::Fading)) {
        u8 const volume_now = state.playback.current_volume;
        state.playback = Playback::fading(volume_now, volume_now, state.playback.tier);
        state.stamp = now_ms;
        log_format("velmora: fading out over {} ms", state.fade_out_ms);
    }
}

void stop_playback(ModState& state) {
    audio_backend::stop();
    state.playback = Playback::idle();
    state.current.reset();
    state.start_awaited = false;
    state.status_asked = false;
}

void skip_track(ModState& state, ModContext& context, u64 now_ms) {
    // Without a chase the track is started as a test, because the next tick would begin to fade a
    // chase track at level 0. The level used is the one stored by the last tick.
    bool const in_test_playback = state.playback.is(PlaybackTag::Playing) && state.playback.test;
    if (in_test_playback || state.wanted_level == 0)
        (void)start_track(state, context, now_ms, HeatTier::All, PlayPurpose::Test, WhenSameTrack::Restart);
    else
        (void)start_track(state, context, now_ms, tier_of(state.wanted_level), PlayPurpose::Chase,
                          WhenSameTrack::Restart);
}

void take_backend_answers(ModState& state, ModContext& context, u64 now_ms) {
    audio_backend::Answer answer{};
    while (audio_backend::take_answer(answer)) {
        if (answer.kind != audio_backend::Answer::Kind::Status) {
            take_play_answer(state, context, now_ms, answer);
        } else if (state.status_asked && answer.ticket == state.current_ticket &&
                   state.playback.is(PlaybackTag::Playing)) {
            // An answer about an older track says nothing about this one.
            take_status_answer(state, context, now_ms, answer.playing);
        }
    }
}

TimerOutcome tick(ModState& state, ModContext& context, u64 now_ms) {
    u32 const wanted_level = read_wanted_level();
    state.wanted_level = wanted_level;
    HeatTier const wanted_tier = tier_of(wanted_level);
    take_backend_answers(state, context, now_ms);
    // A broken backend answers no status question: the track counts as ended.
    // It says nothing about the track itself, which is not failed for it.
    if (state.status_asked && state.playback.is(PlaybackTag::Playing) && audio_backend::is_broken()) {
        state.heard_playing = true;
        take_status_answer(state, context, now_ms, false);
    }

    if (!state.enabled && is_chase_playing(state.playback)) start_fade(state, now_ms);

    switch (state.playback.tag) {
        case PlaybackTag::Idle: tick_idle(state, context, now_ms, wanted_level, wanted_tier); break;
        case PlaybackTag::Playing:
            if (state.playback.test)
                tick_test_playback(state, now_ms);
            else
                tick_chase_playing(state, context, now_ms, wanted_level, wanted_tier);
            break;
        case PlaybackTag::Fading: tick_fading(state, context, now_ms, wanted_level, wanted_tier); break;
    }
    report_if_audio_broke(context);
    return TimerOutcome{true, now_ms + kChaseIntervalMs};
}

}  // namespace zarvo::soundtrack
