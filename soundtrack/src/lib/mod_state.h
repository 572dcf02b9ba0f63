// The soundtrack mod's one state object, shared by counted reference among
// its actions, hooks, chase timer and menu provider. Every use takes it
// exclusively; two uses at once are a programming error.
#pragma once

#include "lib/track_library.h"
#include "support/optional.h"
#include "support/own_ptr.h"

namespace zarvo::soundtrack {

inline constexpr u8 kDefaultVolume = 80;
inline constexpr u8 kMaxVolume = 100;
inline constexpr u64 kDefaultFadeOutMs = 2500;
inline constexpr u64 kMaxFadeOutMs = 15000;
inline constexpr u64 kInitialRandomState = 0x9e3779b97f4a7c15ULL;

enum class PlaybackTag : u8 { Idle = 0, Playing = 1, Fading = 2 };

struct Playback {
    PlaybackTag tag = PlaybackTag::Idle;
    HeatTier tier = HeatTier::All;
    bool test = false;        // Playing only
    u8 from_volume = 0;       // Fading only
    u8 current_volume = 0;    // Fading only

    static Playback idle() { return {}; }
    static Playback playing(HeatTier tier, bool test) { return {PlaybackTag::Playing, tier, test, 0, 0}; }
    static Playback fading(u8 from, u8 current, HeatTier tier) { return {PlaybackTag::Fading, tier, false, from, current}; }
    bool is(PlaybackTag t) const { return tag == t; }
};

struct ModState : RefCounted {
    TrackLibrary library;        // music folder setting, folders, lists
    Vector<usize> browse_index;  // the track browser's rows into library.all
    Optional<Track> current;
    Playback playback;
    u64 stamp = 0;
    u64 fade_out_ms = kDefaultFadeOutMs;
    u64 sequence = 0;
    u64 random_state = kInitialRandomState;
    u32 wanted_level = 0;
    bool enabled = true;
    bool shuffle = true;
    bool heat_tiers = true;
    bool toasts = true;
    bool warned_no_audio = false;
    // The current track answered "playing" to a status poll at least 500 ms
    // after its start was answered; one that never did is counted as failed,
    // not as ended. A long open makes the first poll come right after the
    // start, while the device may still call a broken file "playing".
    bool heard_playing = false;
    u64 start_returned_ms = 0;  // the tick at which the current track's start was answered
    u8 volume = kDefaultVolume;

    // The backend answers later: plays asked for and not yet answered
    // (oldest first, a few at most), the current track's own play ticket,
    // and whether its start is still to be answered.
    struct PlayInFlight {
        u32 ticket;
        Track track;
    };
    Vector<PlayInFlight> plays_in_flight;
    u32 current_ticket = 0;
    bool start_awaited = false;
    u8 start_volume = 0;  // the volume the current track was started with
    // A status question for the current track is out.
    bool status_asked = false;
    u64 status_asked_ms = 0;

    bool in_use = false;
};

// Exclusive use of the state for one call.
class StateUse {
public:
    explicit StateUse(ModState& state) : state_(state) {
        ZARVO_VERIFY_MSG(!state_.in_use, "the soundtrack's state is already in use");
        state_.in_use = true;
    }
    ~StateUse() { state_.in_use = false; }
    StateUse(StateUse const&) = delete;
    StateUse& operator=(StateUse const&) = delete;
    ModState* operator->() { return &state_; }
    ModState& operator*() { return state_; }

private:
    ModState& state_;
};

}  // namespace zarvo::soundtrack
