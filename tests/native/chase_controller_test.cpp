// The chase controller's decisions over a stepped clock: the wanted level
// comes from the simulated game, notifications from its feed, MCI commands
// from the fake Windows world behind the real audio backend. Libraries are
// filled by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio_backend/audio_backend.h"
#include "lib/audio_failure.h"
#include "lib/chase_controller.h"
#include "lib/mod_state.h"
#include "link/host_link.h"
#include "simulated_game.h"
#include "testing/native_host/fake_audio_windows.h"
#include "testing/native_host/fake_host.h"
#include "testing/text.h"

using namespace zarvo;
using namespace zarvo::soundtrack;
using zarvo::sim::SimulatedGame;
using zarvo::testing::FakeAudioWindows;
using zarvo::testing::FakeHost;
using Strings = std::vector<std::string>;

namespace {

using zarvo::testing::view;
using zarvo::testing::str;

// Reseeding multiplies the time by kGolden, wrapping at 64 bits, XORs in the old state and kMix,
// and steps the result once. kZeroReplacement takes over when that mix comes to 0, and also when a
// pick finds a zero state. The expected picks and states below hold only while these values match
// the controller's.
constexpr u64 kMix = 0xa5a55a5af0f00f0fULL;
constexpr u64 kGolden = 0x9e3779b97f4a7c15ULL;
constexpr u64 kZeroReplacement = 0xd1b54a32d192ed03ULL;

// Written from the definition (13, 7, 17; logical shifts), anchored below
// by a value worked out by hand.
u64 reference_step(u64 x) {
    // Each shift works on the result of the one before, so their order is part of the definition.
    // x is unsigned: the left shifts drop the high bits and the right shift fills with zeros.
    x = x ^ (x << 13);
    x = x ^ (x >> 7);
    return x ^ (x << 17);
}

// The whole exchange by which playback ends. The tests compare complete command lists, so a
// changed word or order here shows up in each test that starts or stops a track.
Strings const kFullStop = {"stop zarvo_velmora wait", "close zarvo_velmora wait", "close all wait"};
std::string const kStatus = "status zarvo_velmora mode";
// The level is ten times the volume in percent: 80% goes out as 800.
std::string volume_to(int level) { return "setaudio zarvo_velmora volume to " + std::to_string(level); }

// What a start sends once the worker runs: the controller's stop, then the
// backend's play.
Strings start_of(std::string const& path, int level) {
    // Nine commands in all: the three stop commands twice, then open, volume and play. Both stops
    // are sent even when nothing was playing before. The volume comes before play, so the track
    // does not begin at another level.
    Strings out = kFullStop;
    out.insert(out.end(), kFullStop.begin(), kFullStop.end());
    out.push_back("open \"" + path + "\" type mpegvideo alias zarvo_velmora wait");
    out.push_back(volume_to(level));
    out.push_back("play zarvo_velmora");
    return out;
}

// "C:\M\low\l0.mp3" is named "l0".
std::string path_of(std::string const& folder, std::string const& name) {
    // Root tracks have no folder part: ("", "r0") gives C:\M\r0.mp3, without a doubled backslash.
    return "C:\\M\\" + folder + (folder.empty() ? "" : "\\") + name + ".mp3";
}
Vector<Track> tracks(std::string const& folder, Strings const& names) {
    Vector<Track> out;
    for (auto const& name : names) out.push(Track{String(view(path_of(folder, name))), String(view(name))});
    return out;
}

class Chase : public ::testing::Test {
protected:
    // The host goes in first and the game is linked next, so both are there before a player is
    // spawned or any controller code runs.
    void SetUp() override {
        host = &FakeHost::install();
        game = std::make_unique<SimulatedGame>();
        game->install(ZARVO_LINK);
        game->spawn_player();
        // Virtual, so that a derived fixture can put another Windows world in place. SetUp runs
        // after construction, which is why the call reaches the override.
        install_windows();
        fresh_state();
    }
    // Runs after a failed assertion too. The violations are joined into one string so that a
    // failure prints each of them instead of a count.
    void TearDown() override {
        world.end();
        std::string all;
        for (auto const& v : game->violations()) all += v + "\n";
        EXPECT_EQ(all, "");
    }
    virtual void install_windows() { world.install(); }

    void fresh_state() {
        audio_backend::settle();  // what the last case asked for is done
        state = std::make_unique<ModState>();
        state->library.display_folder = String("<game>\\music");
    }
    // The four lists by track name; the all list joins them in order.
    void library(Strings root, Strings low, Strings mid, Strings high) {
        TrackLibrary& l = state->library;
        l.root = tracks("", root);
        l.low = tracks("low", low);
        l.mid = tracks("mid", mid);
        l.high = tracks("high", high);
        l.all = Vector<Track>();
        for (auto const* list : {&l.root, &l.low, &l.mid, &l.high})
            for (auto const& t : *list) l.all.push(t.clone());
    }

    // One timer run at `now`; the commands it sent.
    // The module's clock follows the timer's time (the backend measures how
    // long the worker leaves a request unanswered on it).
    void clock_at(u64 now) {
        int64_t const ticks = static_cast<int64_t>(now) * host->frequency.load() / 1000;
        if (host->ticks.load() < ticks) host->ticks.store(ticks);
    }
    Strings step(u64 now) {
        clock_at(now);
        ModContext context(guard, shared, now);
        TimerOutcome outcome = tick(*state, context, now);
        EXPECT_TRUE(outcome.keep);
        EXPECT_EQ(outcome.next_due_ms, now + kChaseIntervalMs);
        answered(context, now);
        return world.take_commands();
    }
    Strings skip(u64 now) {
        clock_at(now);
        ModContext context(guard, shared, now);
        skip_track(*state, context, now);
        answered(context, now);
        return world.take_commands();
    }
    // The worker answers before the next tick: its answers are taken at the
    // same time (twice: a failed start asks for the next track).
    void answered(ModContext& context, u64 now) {
        for (int i = 0; i < 4; ++i) {
            audio_backend::settle();
            take_backend_answers(*state, context, now);
        }
        audio_backend::settle();
    }
    std::string current() const { return state->current ? str(state->current->path.view()) : "(none)"; }
    bool playing(HeatTier tier, bool test) const {
        return state->playback.is(PlaybackTag::Playing) && state->playback.tier == tier && state->playback.test == test;
    }

    // Notifications shown since the last call.
    Strings notes() {
        Strings all = game->notifications();
        // Relies on the game's list only growing: seen_notes marks how far it has been read, and a
        // shorter list would put the start past the end.
        Strings fresh(all.begin() + static_cast<long>(seen_notes), all.end());
        seen_notes = all.size();
        return fresh;
    }
    // The controller's log lines since the last call, without time stamps.
    Strings log() {
        Strings out;
        // Keeps lines that begin with the controller's prefix, so messages from other parts do not
        // disturb exact comparisons. The clearing below drops those other lines as well.
        for (auto const& text : host->log_texts())
            if (text.rfind("velmora: ", 0) == 0) out.push_back(text);
        host->clear_debug_lines();
        return out;
    }

    // Not owned: it points at the host that FakeHost::install returned.
    FakeHost* host = nullptr;
    std::unique_ptr<SimulatedGame> game;
    FakeAudioWindows world;
    // Guard and shared state live as long as the fixture, because each step and skip builds a new
    // ModContext from them.
    StateGuard guard;
    SharedState shared;
    std::unique_ptr<ModState> state;
    // Belongs to the game's notification list, not to the ModState, so fresh_state must leave it
    // alone.
    size_t seen_notes = 0;
};

// --- Picking tracks -------------------------------------------------------

TEST_F(Chase, XorshiftAndReseedGiveTheDefinedValues) {
    // 1 -> 0x2001 -> 0x2041 -> 0x40822041.
    EXPECT_EQ(reference_step(1), 0x40822041u);
    EXPECT_EQ(xorshift_step(1), 0x40822041u);
    EXPECT_EQ(xorshift_step(0), 0u);  // why a zero state must be replaced
    // The inputs with the top bit set tell a logical right shift from an arithmetic one: shifting
    // 1 << 63 right by 7 has to give 1 << 56 with nothing above it.
    for (u64 x : {kGolden, kZeroReplacement, ~u64(0), u64(1) << 63})
        EXPECT_EQ(xorshift_step(x), reference_step(x)) << std::hex << x;

    // Each row gives the time and the old state, with the mix written out as the expected seed. At
    // time 0 the product is 0, leaving kGolden ^ kMix. In the last row the old state equals the
    // product XOR kMix, so everything cancels to 0 and the replacement is stepped instead.
    struct Case {
        u64 now;
        u64 state;
        u64 seed;  // what gets stepped
    } const cases[] = {
        {0, kGolden, kGolden ^ kMix},
        {123'456, kGolden, (123'456 * kGolden) ^ kGolden ^ kMix},
        {~u64(0), 7, (~u64(0) * kGolden) ^ 7 ^ kMix},  // the product wraps
        {5'000, (5'000 * kGolden) ^ kMix, kZeroReplacement},  // the mix gives 0
    };
    for (auto const& c : cases) {
        state->random_state = c.state;
        reseed(*state, c.now);
        EXPECT_EQ(state->random_state, reference_step(c.seed)) << c.now;
    }
    // A literal result, so that an error shared by reference_step and the controller's step cannot
    // hide.
    state->random_state = kGolden;
    reseed(*state, 0);
    EXPECT_EQ(state->random_state, 0x62705e05eaa2817cu);  // both worked out apart from the code
    EXPECT_EQ(reference_step(kZeroReplacement), 0x9443ec755d18e819u);
}

// No track is current here, so all five stay candidates. Each pick steps the state once and uses
// the new value modulo 5 as the index; the counter of ordered play is not touched.
TEST_F(Chase, ShufflePicksTheNextRandomStateModuloTheListSize) {
    library({}, {"l0", "l1", "l2", "l3", "l4"}, {}, {});
    for (u64 start : {kGolden, u64(0), u64(1)}) {
        state->random_state = start;
        // A zero state would stay zero under the step and pick l0 for ever, so the replacement is
        // put in before the step. The other starts are used as they are.
        u64 r = start == 0 ? kZeroReplacement : start;
        for (int i = 0; i < 8; ++i) {
            r = reference_step(r);
            Optional<Track> chosen = choose_track(*state, HeatTier::Low);
            ASSERT_TRUE(chosen.has_value());
            EXPECT_EQ(str(chosen->name.view()), "l" + std::to_string(r % 5)) << start << " #" << i;
            EXPECT_EQ(state->random_state, r);
        }
    }
    EXPECT_EQ(state->sequence, 0u);
    // The state moves on even when there is nothing to pick.
    library({}, {}, {}, {});
    // From 1 the state must still reach 0x40822041, the same single step as a successful pick.
    state->random_state = 1;
    EXPECT_FALSE(choose_track(*state, HeatTier::Low).has_value());
    EXPECT_EQ(state->random_state, 0x40822041u);
}

// With two tracks, leaving out the current one decides the pick, whatever the random state is.
// Without a current track both have to turn up.
TEST_F(Chase, ShuffleNeverPicksTheCurrentTrackOfTwo) {
    library({}, {"l0", "l1"}, {}, {});
    std::set<std::string> picked_without_current;
    for (int i = 0; i < 200; ++i) {
        // Spreads the times apart, so that the 200 rounds run through many different random
        // states.
        reseed(*state, static_cast<u64>(i) * 7919);
        // The current track is recognised by its path without regard to case, not by its name: the
        // odd rounds spell the path in another case, and the name "x" matches nothing in the list.
        state->current = Track{String(i % 2 ? "c:\\m\\LOW\\L1.MP3" : "C:\\M\\low\\l0.mp3"), String("x")};
        EXPECT_EQ(str(choose_track(*state, HeatTier::Low)->name.view()), i % 2 ? "l0" : "l1") << i;
        state->current.reset();
        picked_without_current.insert(str(choose_track(*state, HeatTier::Low)->name.view()));
    }
    EXPECT_EQ(picked_without_current, (std::set<std::string>{"l0", "l1"}));

    // Through the controller: each ended track is followed by the other.
    state->random_state = kGolden;
    game->set_wanted_level(1);
    step(0);
    // Twenty rounds, from 500 to 19,500. In each, the poll at `now` hears the track playing, so
    // its end counts as an end and not as a failure, and the poll 500 ms later starts the next.
    // With the start at 0 that makes 21 tracks played.
    for (u64 now = 500; now <= 20'000; now += 1'000) {
        step(now);  // heard playing
        world.end_track();
        step(now + 500);
    }
    Strings played = world.played();
    ASSERT_EQ(played.size(), 21u);
    for (size_t i = 1; i < played.size(); ++i) EXPECT_NE(played[i], played[i - 1]) << i;
}

// The index is the counter modulo the size of the list, and the counter then becomes that index
// plus 1. After l2 it is 3, so Low gives 3 mod 3 = 0, which is l0, and the counter goes back to 1.
// High then takes over that 1 and gives h1. The last row shows that the All tier draws on the root
// list while it has tracks: in the joined list, counter 2 would have given l1.
TEST_F(Chase, OrderedPlayWalksEachListWithOneCounterForAllTiers) {
    library({"r0"}, {"l0", "l1", "l2"}, {"m0"}, {"h0", "h1"});
    state->shuffle = false;
    struct Case {
        HeatTier tier;
        char const* name;
        u64 counter_after;
    } const cases[] = {
        {HeatTier::Low, "l0", 1},  {HeatTier::Low, "l1", 2},  {HeatTier::Low, "l2", 3},
        {HeatTier::Low, "l0", 1},  {HeatTier::High, "h1", 2},  // 1 mod 2
        {HeatTier::Mid, "m0", 2},  // a single track leaves the counter alone
        {HeatTier::Low, "l2", 3},  {HeatTier::High, "h1", 2}, {HeatTier::All, "r0", 2},
    };
    for (auto const& c : cases) {
        Optional<Track> chosen = choose_track(*state, c.tier);
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(str(chosen->name.view()), c.name) << int(c.tier) << " " << c.name;
        EXPECT_EQ(state->sequence, c.counter_after) << c.name;
    }
    // Ordered play leaves the random state at the value a new ModState starts with.
    EXPECT_EQ(state->random_state, kGolden);
}

// --- Starting and following the chase ---------------------------------------

TEST_F(Chase, AWantedPlayerStartsATrackOfTheTier) {
    // The stored level is capped: 9 is kept as 6 and still counts as High. Toasts can be off while
    // the log line is written all the same, and no player-facing or log text appears when nothing
    // starts.
    struct Case {
        i32 level;
        u32 stored;
        u8 volume;
        bool toasts;
        bool enabled;
        char const* log;  // empty: nothing starts
        char const* toast;
    } const cases[] = {
        {1, 1, 80, true, true, "velmora: playing \"l0\" (vol=80%, tier=Low (1-2*), test=false)", "Velmora: l0"},
        {3, 3, 30, true, true, "velmora: playing \"m0\" (vol=30%, tier=Mid (3*), test=false)", "Velmora: m0"},
        {9, 6, 100, false, true, "velmora: playing \"h0\" (vol=100%, tier=High (4+*), test=false)", nullptr},
        {0, 0, 80, true, true, "", nullptr},
        {2, 2, 80, true, false, "", nullptr},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.level);
        fresh_state();
        library({"r0"}, {"l0"}, {"m0"}, {"h0"});
        state->volume = c.volume;
        state->toasts = c.toasts;
        state->enabled = c.enabled;
        game->set_wanted_level(c.level);
        // Empties both records, so that output left over from the previous case is not taken for
        // this one's.
        log();
        notes();
        // The world keeps its volume levels across cases, so the count is compared with the one
        // taken just before the step.
        size_t levels_before = world.volume_levels().size();
        step(1'000);
        // The level is read from the game even when the soundtrack is switched off: the last row
        // stores 2 and stays idle.
        EXPECT_EQ(state->wanted_level, c.stored);
        EXPECT_EQ(log(), *c.log ? Strings{c.log} : Strings{});
        EXPECT_EQ(notes(), c.toast ? Strings{c.toast} : Strings{});
        if (!*c.log) {
            EXPECT_TRUE(state->playback.is(PlaybackTag::Idle));
            continue;
        }
        EXPECT_EQ(world.playing(), current());
        EXPECT_EQ(state->stamp, 1'000u);
        ASSERT_EQ(world.volume_levels().size(), levels_before + 1);
        // One volume command for a start, at ten times the percentage: 30 gives 300.
        EXPECT_EQ(world.volume_levels().back(), c.volume * 10);
        // Ends the track in the fake world too. Replacing the ModState alone would leave it
        // playing there into the next case.
        stop_playback(*state);
    }
}

TEST_F(Chase, ARisingWantedLevelMovesToTheNewTierOnlyWhenItHasTracks) {
    struct Case {
        char const* what;
        Strings high;
        bool high_holds_l0;
        bool heat_tiers;
        bool restarts;  // a High track starts at once
        HeatTier tier_after;
        char const* current_after;
    } const cases[] = {
        {"High has tracks", {"h0"}, false, true, true, HeatTier::High, "C:\\M\\high\\h0.mp3"},
        {"High is empty", {}, false, true, false, HeatTier::Low, "C:\\M\\low\\l0.mp3"},
        {"High holds the current track", {}, true, true, false, HeatTier::High, "C:\\M\\low\\l0.mp3"},
        {"heat tiers off", {"h0"}, false, false, false, HeatTier::Low, "C:\\M\\low\\l0.mp3"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_state();
        library({}, {"l0"}, {}, c.high);
        if (c.high_holds_l0) state->library.high.push(state->library.low[0].clone());
        state->heat_tiers = c.heat_tiers;
        state->shuffle = false;  // with heat tiers off the all list holds l0 first
        game->set_wanted_level(2);
        step(1'000);
        ASSERT_EQ(current(), "C:\\M\\low\\l0.mp3");
        notes();
        game->set_wanted_level(4);
        Strings sent = step(1'100);  // well before the first status poll
        EXPECT_EQ(sent, c.restarts ? start_of(c.current_after, 800) : Strings{});
        EXPECT_EQ(notes(), c.restarts ? Strings{"Velmora: h0"} : Strings{});
        EXPECT_TRUE(playing(c.tier_after, false));
        EXPECT_EQ(current(), c.current_after);
        EXPECT_EQ(world.playing(), c.current_after);
        EXPECT_EQ(state->stamp, c.tier_after == HeatTier::High ? 1'100u : 1'000u);
        stop_playback(*state);
    }
}

TEST_F(Chase, AnEndedTrackIsNoticedAtTheFirstPollAfter500Ms) {
    // Both kinds of playback follow the same polling rhythm; they differ in the list the next
    // track comes from.
    for (bool test : {false, true}) {
        SCOPED_TRACE(test ? "test playback" : "chase");
        fresh_state();
        library({"r0", "r1"}, {"l0", "l1"}, {}, {});
        state->shuffle = false;
        game->set_wanted_level(test ? 0 : 1);
        if (test)
            skip(1'000);
        else
            step(1'000);
        std::string const first = current();
        // The track ends before any poll has heard it playing, the situation a later test counts
        // as a failure. With a second track in the list, playback moves on either way.
        world.end_track();  // at once, 0 ms in
        std::map<u64, Strings> sent;
        // All ticks are recorded before any is judged, so one wrong command does not change the
        // steps that follow it.
        for (u64 now = 1'100; now <= 2'600; now += 100) sent[now] = step(now);
        std::string const second = test ? "C:\\M\\r1.mp3" : "C:\\M\\low\\l1.mp3";
        for (auto const& [now, commands] : sent) {
            Strings expected;
            // The start was at 1,000, which makes this tick the first one 500 ms later. The status
            // query goes out first, and the full start sequence follows within the same tick.
            if (now == 1'500) {
                expected = {kStatus};
                Strings start = start_of(second, 800);
                expected.insert(expected.end(), start.begin(), start.end());
            }
            // The new track is asked about 500 ms after its start, then
            // 500 ms after each answer.
            if (now == 2'000 || now == 2'500) expected = {kStatus};
            EXPECT_EQ(commands, expected) << now;
        }
        EXPECT_NE(first, second);
        EXPECT_EQ(current(), second);
        EXPECT_TRUE(playing(test ? HeatTier::All : HeatTier::Low, test));
        // The stamp is moved by each answer, here last at 2,500, and the next poll is counted from
        // there.
        EXPECT_EQ(state->stamp, 2'500u);
        stop_playback(*state);
    }
}

// The current track is left out of a pick only when there is another to choose. The poll at 500
// matters: without it the end would count as a failure, and the only track would be dropped from
// the list.
TEST_F(Chase, ASingleTrackListReplaysItsTrack) {
    library({}, {"only"}, {}, {});
    game->set_wanted_level(2);
    step(0);
    step(500);  // heard playing
    world.end_track();
    step(1'000);
    EXPECT_EQ(world.played(), (Strings{"C:\\M\\low\\only.mp3", "C:\\M\\low\\only.mp3"}));
    EXPECT_EQ(notes(), (Strings{"Velmora: only", "Velmora: only"}));
    EXPECT_EQ(world.playing(), "C:\\M\\low\\only.mp3");
}

// With no wanted level, a skip starts test playback from the root list; otherwise it plays from
// the tier of that level. The toast tells the two apart.
TEST_F(Chase, SkipPlaysForTheWantedLevelOrStartsTestPlayback) {
    struct Case {
        u32 wanted;
        char const* toast;
        HeatTier tier;
        bool test;
    } const cases[] = {
        {0, "Velmora (Test): r0", HeatTier::All, true},
        {3, "Velmora: m0", HeatTier::Mid, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.wanted);
        fresh_state();
        library({"r0"}, {"l0"}, {"m0"}, {});
        state->wanted_level = c.wanted;  // as the last tick read it
        skip(0);
        EXPECT_EQ(notes(), Strings{c.toast});
        EXPECT_TRUE(playing(c.tier, c.test));
        EXPECT_EQ(world.playing(), current());
        stop_playback(*state);
    }
}

// Neither switching the soundtrack off nor a wanted level of 4 ends, fades or retunes test
// playback. Between polls nothing is sent, and the poll at 500 finds the track still playing.
TEST_F(Chase, TestPlaybackIgnoresTheWantedLevelAndTheSwitch) {
    library({"r0", "r1"}, {"l0"}, {}, {"h0"});
    state->shuffle = false;
    skip(0);
    ASSERT_TRUE(playing(HeatTier::All, true));
    EXPECT_EQ(log(), Strings{"velmora: playing \"r0\" (vol=80%, tier=All, test=true)"});
    state->enabled = false;
    // High has a track, so in a normal chase this level would bring a change of tier.
    game->set_wanted_level(4);
    for (u64 now = 100; now < 500; now += 100) EXPECT_EQ(step(now), Strings{}) << now;
    EXPECT_EQ(step(500), Strings{kStatus});
    EXPECT_TRUE(playing(HeatTier::All, true));
    // Skipping during test playback moves on within it.
    skip(600);
    EXPECT_TRUE(playing(HeatTier::All, true));
    EXPECT_EQ(current(), "C:\\M\\r1.mp3");
    EXPECT_EQ(notes(), (Strings{"Velmora (Test): r0", "Velmora (Test): r1"}));
}

// --- Fading out ---------------------------------------------------------------

TEST_F(Chase, TheChaseFadesWhenThePlayerIsNoLongerWantedOrTheSoundtrackIsOff) {
    // Each change is a plain function pointer, so the lambdas may not capture; they get the game
    // and the state as arguments. Switching off leaves the wanted level at 2, while a missing
    // player reads as 0.
    struct Case {
        char const* what;
        void (*change)(SimulatedGame&, ModState&);
        u32 wanted_after;
    } const cases[] = {
        {"escaped", [](SimulatedGame& g, ModState&) { g.set_wanted_level(0); }, 0},
        {"switched off", [](SimulatedGame&, ModState& s) { s.enabled = false; }, 2},
        {"no player", [](SimulatedGame& g, ModState&) { g.remove_player(); }, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_state();
        // The game outlives the case, so a player that an earlier case removed has to be put back
        // before the level is set.
        if (!game->player()) game->spawn_player();
        library({}, {"l0"}, {}, {});
        game->set_wanted_level(2);
        step(0);
        c.change(*game, *state);
        // The tick that starts the fade only records the volume and the time. The first lower
        // level comes with the next tick.
        EXPECT_EQ(step(300), Strings{});
        EXPECT_TRUE(state->playback.is(PlaybackTag::Fading));
        EXPECT_EQ(state->playback.from_volume, 80);
        EXPECT_EQ(state->playback.current_volume, 80);
        EXPECT_EQ(state->playback.tier, HeatTier::Low);
        EXPECT_EQ(state->stamp, 300u);
        EXPECT_EQ(state->wanted_level, c.wanted_after);
        stop_playback(*state);
    }
}

// The volume is the remaining time times the starting volume, divided by the fade length, with the
// fraction dropped. 100 ms in, that is 2,400 x 80 / 2,500 = 76.8, so 76 and level 760; at 2,400 ms
// it is 3.2, so 3 and level 30. At the full length the track is stopped instead of being set to 0.
TEST_F(Chase, AFadeRampsTheVolumeDownAndStopsAtItsEnd) {
    library({}, {"l0"}, {}, {});
    game->set_wanted_level(1);
    step(0);
    game->set_wanted_level(0);
    step(100);  // the fade starts
    std::map<u64, Strings> sent;
    // e is the time since the fade began at 100, so the tick runs at 100 + e.
    for (u64 e = 100; e <= 2'500; e += 100) sent[e] = step(100 + e);
    EXPECT_EQ(sent[1'000], Strings{volume_to(480)});  // 1,500 x 80 / 2,500
    EXPECT_EQ(sent[100], Strings{volume_to(760)});
    EXPECT_EQ(sent[2'400], Strings{volume_to(30)});
    EXPECT_EQ(sent[2'500], kFullStop);
    EXPECT_TRUE(state->playback.is(PlaybackTag::Idle));
    EXPECT_EQ(current(), "(none)");
    EXPECT_EQ(world.playing(), "");
    // Every level goes out once, falling; nothing is sent after the stop.
    std::vector<int> levels = world.volume_levels();
    // From 80 the volume falls by 3.2 per tick, more than 1, so each of the 24 ticks before the
    // end has a new whole value to send.
    ASSERT_EQ(levels.size(), 25u);  // the start's 800 and 24 steps
    for (size_t i = 1; i < levels.size(); ++i) EXPECT_LT(levels[i], levels[i - 1]) << i;
    EXPECT_EQ(step(2'700), Strings{});
}

// The fade length is read at every tick: changed mid-fade (from the menu,
// say), the ramp follows the new length from the next tick on.
TEST_F(Chase, AFadeLengthChangedMidFadeTakesEffectAtTheNextTick) {
    // The ramp is worked out anew from the starting volume of 80, not from the 48 reached so far.
    // That is why a longer fade can raise the level again, and why a length at or below the
    // elapsed time stops at once.
    struct Case {
        u64 new_fade_ms;
        Strings sent;  // at 1,100 ms into the fade
        bool stopped;
    } const cases[] = {
        {1'500, {volume_to(210)}, false},  // (1,500 - 1,100) x 80 / 1,500 = 21
        {5'000, {volume_to(620)}, false},  // (5,000 - 1,100) x 80 / 5,000 = 62: up again
        {1'100, kFullStop, true},          // exactly at its end
        {1'000, kFullStop, true},          // already past it
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.new_fade_ms);
        fresh_state();
        library({}, {"l0"}, {}, {});
        game->set_wanted_level(1);
        step(0);
        game->set_wanted_level(0);
        step(100);  // the fade starts: 2,500 ms from 80
        step(1'100);
        EXPECT_EQ(state->playback.current_volume, 48);  // 1,500 x 80 / 2,500
        // Only the length changes; the start time and starting volume of the running fade stay as
        // they are.
        state->fade_out_ms = c.new_fade_ms;
        EXPECT_EQ(step(1'200), c.sent);
        EXPECT_EQ(state->playback.is(PlaybackTag::Idle), c.stopped);
        stop_playback(*state);
        world.take_commands();
    }
}

// Starting from 10 the volume loses 0.4 per tick, so most ticks give the same whole number as
// before and send nothing. At 100 ms 9.6 becomes 9 and goes out as 90, at 200 ms 9.2 is still 9,
// and at 300 ms 8.8 becomes 8.
TEST_F(Chase, AFadeSendsALevelOnlyWhenItsWholeValueChanges) {
    library({}, {"l0"}, {}, {});
    state->volume = 10;
    game->set_wanted_level(1);
    step(0);
    game->set_wanted_level(0);
    step(100);
    std::map<u64, Strings> sent;
    // Ends before 2,500, where the stop would follow. Level 0 is reached at 2,300, so the track
    // runs on silently for the last 200 ms.
    for (u64 e = 100; e < 2'500; e += 100)
        if (Strings commands = step(100 + e); !commands.empty()) sent[e] = commands;
    EXPECT_EQ(sent, (std::map<u64, Strings>{{100, {volume_to(90)}},
                                            {300, {volume_to(80)}},
                                            {600, {volume_to(70)}},
                                            {800, {volume_to(60)}},
                                            {1'100, {volume_to(50)}},
                                            {1'300, {volume_to(40)}},
                                            {1'600, {volume_to(30)}},
                                            {1'800, {volume_to(20)}},
                                            {2'100, {volume_to(10)}},
                                            {2'300, {volume_to(0)}}}));
}

// A second start_fade takes the present 48 as its starting volume and begins the full length again
// at 1,100, so there is no jump back up to 80. At 2,350 half of it has passed, which leaves 24 and
// level 240.
TEST_F(Chase, AFadeStartedAgainGoesOnFromWhereItIs) {
    library({}, {"l0"}, {}, {});
    game->set_wanted_level(1);
    step(0);
    game->set_wanted_level(0);
    step(100);
    step(1'100);
    start_fade(*state, 1'100);
    EXPECT_EQ(state->playback.from_volume, 48);
    EXPECT_EQ(state->stamp, 1'100u);
    EXPECT_EQ(step(2'350), Strings{volume_to(240)});  // 1,250 x 48 / 2,500
}

// The ramp divides by the fade length, so a length of 0 must not reach it, and from volume 0 there
// is nothing to ramp. In both cases the tick that would have started the fade sends the full stop
// and clears the current track.
TEST_F(Chase, NoFadeTimeOrNoVolumeStopsAtOnce) {
    struct Case {
        u64 fade_out_ms;
        u8 volume;
    } const cases[] = {{0, 80}, {2'500, 0}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.fade_out_ms);
        fresh_state();
        library({}, {"l0"}, {}, {});
        state->fade_out_ms = c.fade_out_ms;
        state->volume = c.volume;
        game->set_wanted_level(1);
        step(0);
        game->set_wanted_level(0);
        EXPECT_EQ(step(100), kFullStop);
        EXPECT_TRUE(state->playback.is(PlaybackTag::Idle));
        EXPECT_EQ(current(), "(none)");
        EXPECT_EQ(world.playing(), "");
    }
}

// The fade has come down to 48 when the level returns. If the new tier has no tracks or heat tiers
// are off, the fading track is kept and set back to full volume. If the tier has tracks, a new
// start follows, even for the very track that is fading. Unlike a change while playing, the kept
// track takes on the new tier: Mid without tracks, High with heat tiers off.
TEST_F(Chase, WantedAgainDuringAFade) {
    struct Case {
        char const* what;
        i32 level;
        Strings high;
        bool high_holds_l0;
        bool heat_tiers;
        bool enabled;
        Strings sent;  // by the tick after the level is back
        PlaybackTag tag;
        HeatTier tier;
        std::string current;
    };
    // Both paths appear in the commands as well as in the current track, so each row names what it
    // expects by path.
    std::string const l0 = "C:\\M\\low\\l0.mp3";
    std::string const h0 = "C:\\M\\high\\h0.mp3";
    Case const cases[] = {
        {"the same tier", 2, {"h0"}, false, true, true, {volume_to(800)}, PlaybackTag::Playing, HeatTier::Low, l0},
        {"a tier without tracks", 3, {"h0"}, false, true, true, {volume_to(800)}, PlaybackTag::Playing, HeatTier::Mid, l0},
        {"heat tiers off", 4, {"h0"}, false, false, true, {volume_to(800)}, PlaybackTag::Playing, HeatTier::High, l0},
        {"a tier with tracks", 4, {"h0"}, false, true, true, start_of(h0, 800), PlaybackTag::Playing, HeatTier::High, h0},
        // Never kept when fading: it starts again at full volume.
        {"a tier holding the fading track", 4, {}, true, true, true, start_of(l0, 800), PlaybackTag::Playing,
         HeatTier::High, l0},
        {"switched off", 2, {"h0"}, false, true, false, {volume_to(440)}, PlaybackTag::Fading, HeatTier::Low, l0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_state();
        library({}, {"l0"}, {}, c.high);
        if (c.high_holds_l0) state->library.high.push(state->library.low[0].clone());
        state->heat_tiers = c.heat_tiers;
        state->shuffle = false;
        game->set_wanted_level(1);
        step(0);
        game->set_wanted_level(0);
        step(100);
        // Fixes the starting point for each row: 1,000 ms into the fade, 1,500 x 80 / 2,500 = 48.
        ASSERT_EQ(step(1'100), Strings{volume_to(480)});
        state->enabled = c.enabled;
        game->set_wanted_level(c.level);
        // In the switched-off row the fade simply goes on: 1,400 x 80 / 2,500 = 44.8, so 44 and
        // level 440, although the player is wanted again.
        EXPECT_EQ(step(1'200), c.sent);
        EXPECT_EQ(state->playback.tag, c.tag);
        EXPECT_EQ(state->playback.tier, c.tier);
        EXPECT_EQ(current(), c.current);
        EXPECT_EQ(world.playing(), c.current);
        // Resuming counts as a new start for the polling clock. A fade that goes on keeps its old
        // stamp, since the ramp is measured from it.
        if (c.tag == PlaybackTag::Playing) EXPECT_EQ(state->stamp, 1'200u);
        stop_playback(*state);
    }
}

// --- Failures --------------------------------------------------------------

TEST_F(Chase, TheEmptyLibraryIsReportedOncePerRescan) {
    // Eleven ticks with a wanted player give one notice and no command, and the skip that follows
    // adds no second notice.
    game->set_wanted_level(1);
    for (u64 now = 0; now <= 1'000; now += 100) EXPECT_EQ(step(now), Strings{});
    EXPECT_EQ(notes(), Strings{"Velmora: No MP3/WAV tracks in <game>\\music"});
    skip(1'050);
    EXPECT_EQ(notes(), Strings{});
    EXPECT_TRUE(state->playback.is(PlaybackTag::Idle));

    // The rescan makes the notice due again and also sets the display folder, so the second notice
    // names the module's own folder and no longer the one set by fresh_state.
    rescan(state->library);  // still nothing there
    step(1'100);
    step(1'200);
    EXPECT_EQ(notes(), Strings{"Velmora: No MP3/WAV tracks in <game>\\mods\\zarvo-velmora\\tracks"});
}

TEST_F(Chase, ALostRequestIsLoggedAndTheNextTickMovesOn) {
    library({}, {"l0", "l1"}, {}, {});
    state->shuffle = false;
    game->set_wanted_level(1);
    log();
    world.fail_set_event = true;
    step(0);
    EXPECT_EQ(log(), Strings{"velmora: mciSendStringW failed (err=-1) for C:\\M\\low\\l0.mp3"});
    EXPECT_EQ(notes(), Strings{});
    EXPECT_TRUE(state->playback.is(PlaybackTag::Idle));
    EXPECT_EQ(current(), "(none)");
    EXPECT_TRUE(state->library.failed_paths.is_empty());  // the backend's fault, not the file's
    world.fail_set_event = false;
    step(100);
    EXPECT_EQ(current(), "C:\\M\\low\\l1.mp3");
    EXPECT_EQ(world.playing(), "C:\\M\\low\\l1.mp3");
    // Failing while a track plays ends it too: a worker idle for long
    // sleeps until a request wakes it, and this one cannot.
    ASSERT_TRUE(world.wait_until_asleep(1));
    world.fail_set_event = true;
    skip(200);  // l0 again
    EXPECT_EQ(log().size(), 2u);  // l1's start, l0's failure
    EXPECT_TRUE(state->playback.is(PlaybackTag::Idle));
    EXPECT_EQ(current(), "(none)");
    world.fail_set_event = false;
    step(300);  // l1, the counter moved on
    EXPECT_EQ(current(), "C:\\M\\low\\l1.mp3");
    stop_playback(*state);
}

// A track fails when its open is refused, or when it opens but is not
// playing at its first status poll. Either way it is skipped until the next
// rescan, and the next track of the list is tried at once.
TEST_F(Chase, AFailedTrackIsSkippedUntilTheNextRescan) {
    // The two ways to fail leave different traces. A refused open gives an MCI error and no toast,
    // while a track that opened has already been announced and logged as playing before the poll
    // finds it silent.
    struct Case {
        char const* what;
        bool refused;  // else it opens and never plays
    } const cases[] = {{"the open is refused", true}, {"it never plays", false}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_state();
        // The world outlasts the case, so the refusal set up for bad in the first row has to be
        // removed before the second.
        world.replies.clear();
        library({}, {"bad", "good"}, {}, {});
        state->shuffle = false;
        game->set_wanted_level(1);
        log();
        notes();
        std::string const bad = "C:\\M\\low\\bad.mp3", good = "C:\\M\\low\\good.mp3";
        if (c.refused) world.fail_open(bad, 277);
        world.take_commands();
        Strings first = step(0);
        if (!c.refused) {
            EXPECT_EQ(first, start_of(bad, 800));
            // Ends the track before its first poll, which makes it look like one that opened and
            // stayed silent.
            world.end_track();
            Strings at_poll = step(500);
            // The poll comes first; the start of good follows in the same tick, as its log line
            // below shows.
            EXPECT_EQ(at_poll.front(), kStatus);
            EXPECT_EQ(log(), (Strings{"velmora: playing \"bad\" (vol=80%, tier=Low (1-2*), test=false)",
                                      "velmora: C:\\M\\low\\bad.mp3 was not playing at its first status poll; "
                                      "skipped until the folder is reloaded",
                                      "velmora: playing \"good\" (vol=80%, tier=Low (1-2*), test=false)"}));
        } else {
            EXPECT_EQ(log(), (Strings{"velmora: mciSendStringW failed (err=277) for C:\\M\\low\\bad.mp3",
                                      "velmora: playing \"good\" (vol=80%, tier=Low (1-2*), test=false)"}));
        }
        EXPECT_EQ(current(), good);
        EXPECT_EQ(world.playing(), good);
        // good ends after it was heard playing: bad is passed over, good replays.
        step(1'000);
        // The step at 1,000 has heard good playing, so this is a normal end and good stays in the
        // list.
        world.end_track();
        Strings after_end = step(1'500);
        Strings expected = {kStatus};
        Strings restart = start_of(good, 800);
        expected.insert(expected.end(), restart.begin(), restart.end());
        EXPECT_EQ(after_end, expected);
        // With bad on the failed list, good is the only candidate left, so it follows itself
        // although it is the current track.
        EXPECT_EQ(world.played().back(), good);
        // Skipping passes over it too.
        skip(1'600);
        EXPECT_EQ(world.played().back(), good);
        Strings toasts = {"Velmora: good", "Velmora: good", "Velmora: good"};
        // Good is announced for its first start, its replay and the skip. Bad is announced only
        // where its open succeeded.
        if (!c.refused) toasts.insert(toasts.begin(), "Velmora: bad");
        EXPECT_EQ(notes(), toasts);
        stop_playback(*state);
    }
}

// A long open makes the first poll come right after the start returned,
// when real MCI may still call a broken file "playing": only an answer at
// least 500 ms after the start returned shows that the track plays.
// The start's answer comes at a later tick when the open is slow; a
// "playing" counts only half a second after that tick.
TEST_F(Chase, APlayingAnswerCountsOnlyHalfASecondAfterTheStartWasAnswered) {
    struct Case {
        u64 answered_at;  // the tick that takes the start's answer
        u64 ends_at;      // the device stops before this tick
        bool replays;     // else the ended track counts as failed
    } const cases[] = {{10'000, 11'100, true}, {10'100, 11'100, true}, {10'400, 10'600, false}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.answered_at);
        fresh_state();
        library({}, {"only"}, {}, {});
        game->set_wanted_level(2);
        size_t const played_before = world.played().size();
        if (c.answered_at > 10'000) world.hang_on = "open \"" + path_of("low", "only") + "\" type mpegvideo alias zarvo_velmora wait";
        for (u64 now = 10'000; now < 11'600; now += 100) {
            if (now == c.answered_at) world.release_hang();
            if (now == c.ends_at) world.end_track();
            step(now);
        }
        EXPECT_EQ(world.played().size() - played_before, c.replays ? 2u : 1u);
        EXPECT_EQ(state->library.failed_paths.size(), c.replays ? 0u : 1u);
        stop_playback(*state);
        audio_backend::settle();
        world.replies.clear();
    }
}

// When Low's only track fails, the root track is played in its place, and the playback still
// carries the tier Low.
TEST_F(Chase, ATierWhoseTracksFailedFallsBackLikeAnEmptyTier) {
    library({"r0"}, {"bad"}, {}, {"worse"});
    game->set_wanted_level(1);
    world.fail_open("C:\\M\\low\\bad.mp3", 277);
    world.fail_open("C:\\M\\high\\worse.mp3", 277);
    step(0);
    EXPECT_EQ(current(), "C:\\M\\r0.mp3");
    EXPECT_TRUE(playing(HeatTier::Low, false));
    // High has no track left: the rising level keeps r0 and tries nothing.
    game->set_wanted_level(4);
    step(100);  // worse fails, r0 is chosen again and restarted
    EXPECT_EQ(current(), "C:\\M\\r0.mp3");
    // The restart was at 100, so no poll is due before 600. With worse on the failed list High
    // counts as empty, and repeated ticks at level 4 must not restart r0.
    EXPECT_EQ(step(200), Strings{});
    EXPECT_EQ(step(300), Strings{});
    EXPECT_EQ(world.played(), (Strings{"C:\\M\\r0.mp3", "C:\\M\\r0.mp3"}));
    stop_playback(*state);
}

// Uses a real rescan of the fake host's folders instead of a library filled by hand, because the
// rescan is what forgets the failures.
TEST_F(Chase, WhenEveryTrackFailedItIsSaidOnceAndNothingIsTriedUntilARescan) {
    std::string const folder = "C:\\Games\\Game\\mods\\zarvo-velmora\\tracks";
    host->add_folder(folder);
    host->add_folder(folder + "\\low");
    std::string const empty = folder + "\\low\\empty.wav";
    // The entry only has to be found by the scan; the refusal comes from fail_open below.
    host->files[empty] = {"", false};
    ASSERT_EQ(rescan(state->library), 1u);
    world.fail_open(empty, 277);
    game->set_wanted_level(2);
    log();
    notes();
    Strings first = step(0);
    // Exactly one open in the first tick: once the last track has failed, the search ends instead
    // of going round the list again.
    EXPECT_EQ(std::count(first.begin(), first.end(), "open \"" + empty + "\" type mpegvideo alias zarvo_velmora wait"),
              1);
    // The log names the full folder, while the notice shows the shortened display form.
    EXPECT_EQ(log(), (Strings{"velmora: mciSendStringW failed (err=277) for " + empty,
                              "velmora: every track in " + folder +
                                  " failed to play; none is tried again until the folder is reloaded"}));
    EXPECT_EQ(notes(), Strings{"Velmora: No playable MP3/WAV tracks in <game>\\mods\\zarvo-velmora\\tracks"});
    // Fifty ticks with the player still wanted, and no command in any of them.
    for (u64 now = 100; now <= 5'000; now += 100) EXPECT_EQ(step(now), Strings{}) << now;
    skip(5'050);
    EXPECT_EQ(world.take_commands(), Strings{});
    EXPECT_EQ(log(), Strings{});
    EXPECT_EQ(notes(), Strings{});
    EXPECT_TRUE(state->playback.is(PlaybackTag::Idle));

    // A rescan tries it again, and says so again when it still fails.
    ASSERT_EQ(rescan(state->library), 1u);
    log();
    step(5'100);
    // The MCI error and the summary line again, just as after the first scan.
    EXPECT_EQ(log().size(), 2u);
    EXPECT_EQ(notes().size(), 1u);
    world.replies.clear();  // mended
    // Mending the file is not enough by itself; the rescan has to clear its failure before it is
    // tried again.
    ASSERT_EQ(rescan(state->library), 1u);
    step(5'200);
    EXPECT_EQ(world.playing(), empty);
    stop_playback(*state);
}

// A request that never comes back breaks the backend: the player is told
// once, the failure is logged once, and no command reaches MCI after it,
// however long the chase goes on. The backend breaks for the process, so
// each case is a test of its own.
struct HangCase {
    char const* name;
    // The exact MCI command that gets no answer. It is compared as text, so it has to match what
    // the controller will send at that point.
    std::string hang_on;
    u32 wanted_after;  // the wanted level once the hang is set
    bool failure_line;  // a start fails visibly (else only the fade is cut off)
};
// Lets GoogleTest print a parameter by its name instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, HangCase const& c) { return out << c.name; }

// Chase supplies the test fixture and WithParamInterface supplies GetParam, which is what TEST_P
// needs.
class ChaseHang : public Chase, public ::testing::WithParamInterface<HangCase> {};

TEST_P(ChaseHang, ABackendThatStopsAnsweringIsToldOnceAndLeftAlone) {
    HangCase const& c = GetParam();
    library({}, {"l0", "l1"}, {}, {});
    state->shuffle = false;
    game->set_wanted_level(1);
    step(0);
    ASSERT_EQ(world.playing(), "C:\\M\\low\\l0.mp3");
    log();
    notes();
    world.hang_on = c.hang_on;
    if (c.hang_on == kStatus) world.end_track();
    game->set_wanted_level(c.wanted_after);
    if (c.hang_on.rfind("open", 0) == 0) skip(100);
    // Nothing waits for the worker: the hang is noticed 10 s after it began.
    for (u64 now = 200; now <= 10'500; now += 100) step(now);
    Strings expected_log;
    if (c.failure_line) expected_log.push_back("velmora: mciSendStringW failed (err=-1) for C:\\M\\low\\l1.mp3");
    if (!c.failure_line) expected_log = {"velmora: fading out over 2500 ms", "velmora: music stopped"};
    expected_log.push_back(str(kAudioBrokeLine));
    EXPECT_EQ(log(), expected_log);
    EXPECT_EQ(notes(), Strings{str(kAudioBrokeNotice)});
    // The wanted level comes and goes; skips are asked for: nothing is sent.
    world.take_commands();
    for (u64 now = 10'600; now <= 20'000; now += 100) {
        game->set_wanted_level(now % 3'000 < 1'500 ? 4 : 0);
        step(now);
        if (now % 1'000 == 0) skip(now + 50);
    }
    EXPECT_EQ(world.take_commands(), Strings{});
    EXPECT_EQ(log(), Strings{});
    EXPECT_EQ(notes(), Strings{});
}

// The last argument names each test after its case. GoogleTest accepts only letters, digits and
// underscores there, and the names must differ.
INSTANTIATE_TEST_SUITE_P(
    Requests, ChaseHang,
    ::testing::Values(HangCase{"Start", "open \"C:\\M\\low\\l1.mp3\" type mpegvideo alias zarvo_velmora wait", 1, true},
                      HangCase{"Status", kStatus, 1, true},
                      HangCase{"FadeVolume", volume_to(760), 0, false}),
    [](auto const& info) { return std::string(info.param.name); });

class ChaseWithoutAudio : public Chase {
protected:
    // Called from the base SetUp in place of the normal install, so winmm.dll is missing from the
    // start.
    void install_windows() override { world.install({}, FakeAudioWindows::Winmm::Absent); }
};

// There are tracks and the player is wanted, so only the missing library keeps the music from
// starting. The ticks, the skip and the rescan must together give one log line and one notice.
TEST_F(ChaseWithoutAudio, IsReportedOnceForTheModulesLife) {
    // Gives the rescan one track to find; otherwise it would leave an empty library, which has a
    // notice of its own.
    host->add_folder("C:\\Games\\Game\\mods\\zarvo-velmora\\tracks");
    host->files["C:\\Games\\Game\\mods\\zarvo-velmora\\tracks\\a.mp3"] = {"", false};
    library({"r0"}, {"l0"}, {}, {});
    game->set_wanted_level(1);
    for (u64 now = 0; now <= 1'000; now += 100) step(now);
    skip(1'050);
    ASSERT_EQ(rescan(state->library), 1u);  // unlike the empty-library notice, not shown again
    step(1'100);
    EXPECT_EQ(log(), Strings{"velmora: winmm.dll!mciSendStringW unavailable"});
    EXPECT_EQ(notes(), Strings{"Velmora: Windows audio (winmm.dll) unavailable"});
    EXPECT_TRUE(state->playback.is(PlaybackTag::Idle));
    EXPECT_TRUE(world.take_commands().empty());
}

}  // namespace

// --- Answers that come late ---------------------------------------------

std::string open_of(std::string const& path) { return "open \"" + path + "\" type mpegvideo alias zarvo_velmora wait"; }

// The worker is still opening a track when the player escapes and the
// music stops: the play's answer comes after the stop and changes nothing.
TEST_F(Chase, APlayAnswerAfterANewerStopIsNotTold) {
    library({}, {"l0"}, {}, {});
    state->fade_out_ms = 0;
    game->set_wanted_level(1);
    world.hang_on = open_of(path_of("low", "l0"));
    step(1'000);
    EXPECT_TRUE(playing(HeatTier::Low, false));  // at once, as if it will play
    EXPECT_EQ(log(), Strings{});                  // told once it is answered
    game->set_wanted_level(0);
    step(1'100);  // no fade time: stopped at once
    EXPECT_TRUE(state->playback.is(PlaybackTag::Idle));
    world.release_hang();
    Strings sent = step(1'200);
    EXPECT_EQ(sent, (Strings{volume_to(800), "play zarvo_velmora", kFullStop[0], kFullStop[1], kFullStop[2]}));
    EXPECT_TRUE(state->playback.is(PlaybackTag::Idle));
    EXPECT_EQ(world.playing(), "");
    EXPECT_EQ(log(), Strings{});
    EXPECT_EQ(notes(), Strings{});
}

// A skip while the first track is still being opened: the first one's
// failure is logged and it is passed over from now on, but the track that
// is wanted now plays on.
TEST_F(Chase, AFailureAnswerForATrackNoLongerWantedOnlyMarksIt) {
    library({}, {"l0", "l1"}, {}, {});
    state->shuffle = false;
    game->set_wanted_level(1);
    world.fail_open(path_of("low", "l0"), 275);
    world.hang_on = open_of(path_of("low", "l0"));
    step(1'000);
    skip(1'050);  // l1 is wanted now
    EXPECT_EQ(current(), path_of("low", "l1"));
    world.release_hang();
    step(1'100);
    EXPECT_EQ(log(), (Strings{"velmora: mciSendStringW failed (err=275) for " + path_of("low", "l0"),
                              "velmora: playing \"l1\" (vol=80%, tier=Low (1-2*), test=false)"}));
    EXPECT_EQ(notes(), Strings{"Velmora: l1"});
    EXPECT_EQ(current(), path_of("low", "l1"));
    EXPECT_EQ(world.playing(), path_of("low", "l1"));
    ASSERT_EQ(state->library.failed_paths.size(), 1u);
    EXPECT_EQ(str(state->library.failed_paths[0].view()), path_of("low", "l0"));
}

// A status question about the old track is answered after a skip: the
// answer says nothing about the new one.
TEST_F(Chase, AStatusAnswerOlderThanTheCurrentTrackIsIgnored) {
    library({}, {"l0", "l1"}, {}, {});
    state->shuffle = false;
    game->set_wanted_level(1);
    step(1'000);
    ASSERT_EQ(current(), path_of("low", "l0"));
    world.hang_on = kStatus;
    step(1'500);  // asks about l0; the worker is inside the question
    skip(1'550);
    ASSERT_EQ(current(), path_of("low", "l1"));
    world.end_track();  // l0's device answers "stopped"
    world.release_hang();
    Strings sent = step(1'600);
    EXPECT_EQ(sent, start_of(path_of("low", "l1"), 800));
    EXPECT_EQ(current(), path_of("low", "l1"));
    EXPECT_TRUE(playing(HeatTier::Low, false));
    EXPECT_TRUE(state->library.failed_paths.is_empty());
    EXPECT_EQ(world.played(), (Strings{path_of("low", "l0"), path_of("low", "l1")}));
    // Its own poll comes 500 ms after its start.
    EXPECT_EQ(step(2'000), Strings{});
    EXPECT_EQ(step(2'100), Strings{kStatus});
}

// A file MCI opens and calls "playing" at the first poll, "stopped" at the
// second, while nothing is heard: started at most twice, then passed over;
// the player is told of it twice at most.
TEST_F(Chase, AFileThatPlaysNothingIsStartedAtMostTwice) {
    library({}, {"broken"}, {}, {});
    game->set_wanted_level(2);
    for (u64 now = 0; now <= 8'000; now += 100) {
        // The device stops right after each "playing" answer.
        if (step(now) == Strings{kStatus}) world.end_track();
    }
    EXPECT_EQ(world.played(), (Strings{path_of("low", "broken"), path_of("low", "broken")}));
    EXPECT_EQ(notes(), (Strings{"Velmora: broken", "Velmora: broken",
                                "Velmora: No playable MP3/WAV tracks in <game>\\music"}));
    EXPECT_TRUE(state->playback.is(PlaybackTag::Idle));
    Strings lines = log();
    auto skipped = [](std::string const& line) {
        return line.find("broken.mp3") != std::string::npos &&
               line.find("skipped until the folder is reloaded") != std::string::npos;
    };
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), skipped), 1) << ::testing::PrintToString(lines);
}

// The unload hook while requests wait behind a worker that is inside MCI:
// nothing waits for MCI beyond the shutdown's own limit, the worker counts as
// running until it is out, then carries out what is left and ends.
TEST_F(Chase, AnUnloadWithRequestsQueued) {
    library({}, {"l0"}, {}, {});
    game->set_wanted_level(1);
    world.hang_on = open_of(path_of("low", "l0"));
    step(1'000);
    audio_backend::set_volume(40);
    world.take_commands();
    stop_playback(*state);
    audio_backend::shutdown();
    EXPECT_TRUE(audio_backend::worker_running());
    world.release_hang();
    for (int i = 0; i < 500 && audio_backend::worker_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(audio_backend::worker_running());
    // The open returns and the play goes on; the volume step is moot, the
    // stop and the shutdown follow.
    Strings expected = {volume_to(800), "play zarvo_velmora"};
    for (int i = 0; i < 2; ++i) expected.insert(expected.end(), kFullStop.begin(), kFullStop.end());
    EXPECT_EQ(world.take_commands(), expected);
    EXPECT_EQ(world.thread(1)->exit_code, 0u);
    audio_backend::Answer answer{};
    EXPECT_FALSE(audio_backend::take_answer(answer));  // a broken backend tells nothing late
}
