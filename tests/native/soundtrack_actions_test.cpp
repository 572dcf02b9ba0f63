// The soundtrack's five actions run as the framework runs them: the mod
// defines itself into a ModDefinition, its start hook scans a music folder
// in the FakeHost's files and schedules the chase timer, and the registered
// handlers get a ModContext. Saved settings land in the FakeHost's files.
#include <gtest/gtest.h>

#include "audio_backend/audio_backend.h"

#include <memory>
#include <string>
#include <vector>

#include "link/link.h"
#include "shared/mod_definition.h"
#include "simulated_game.h"
#include "storage/saved_settings.h"
#include "testing/native_host/fake_audio_windows.h"
#include "testing/native_host/fake_host.h"
#include "testing/text.h"

using namespace zarvo;
using zarvo::sim::SimulatedGame;
using zarvo::testing::FakeAudioWindows;
using zarvo::testing::FakeHost;
using Strings = std::vector<std::string>;

namespace {

using zarvo::testing::view;

// The folder the mod uses by default. settings_file below writes the same path relative to the
// game folder, without the leading `G\`, so the two have to change together.
std::string const kTracks = "G\\mods\\zarvo-velmora\\tracks";
std::string const kSettingsFile = "G\\mods\\zarvo-velmora\\settings.toml";
Strings const kFullStop = {"stop zarvo_velmora wait", "close zarvo_velmora wait", "close all wait"};
// The command counts from 0 to 1000, ten times the percentage: 90% is sent as 900.
std::string volume_to(int level) { return "setaudio zarvo_velmora volume to " + std::to_string(level); }

// The defaults are the mod's own, so a test names just the values it expects to differ.
struct Saved {
    bool enabled = true;
    int volume = 80;
    int fade_out_ms = 2500;
    bool shuffle = true;
};
std::string flag(bool on) { return on ? "\"true\"" : "\"false\""; }
// settings.toml as the mod writes it, byte for byte.
std::string settings_file(Saved const& s) {
    // Values are quoted, numbers and flags included, and the backslashes of the path are doubled.
    // The order of the keys is part of the comparison. The folder, heat_tiers and toasts are fixed
    // because the tests here never change them.
    return std::string(kSavedSettingsHeader.data(), kSavedSettingsHeader.size()) + "[mod]\n" +
           "enabled = " + flag(s.enabled) + "\n" +
           "music_folder = \"mods\\\\zarvo-velmora\\\\tracks\"\n" +
           "volume = \"" + std::to_string(s.volume) + "\"\n" +
           "fade_out_ms = \"" + std::to_string(s.fade_out_ms) + "\"\n" +
           "shuffle = " + flag(s.shuffle) + "\n" +
           "heat_tiers = \"true\"\n" +
           "toasts = \"true\"\n";
}

class SoundtrackActions : public ::testing::Test {
protected:
    // The host comes first, since the simulated game takes its import cells from the host while it
    // is built. That is why the game is held by pointer and made here, not with the other members.
    void SetUp() override {
        host = &FakeHost::install();
        host->executable_path = u"G\\game.exe";
        host->add_folder("G");
        host->add_folder("G\\mods");
        mark_link_active();
        game = std::make_unique<SimulatedGame>();
        game->install(ZARVO_LINK);
        game->spawn_player();
        world.install();
    }
    // gtest calls this before the members are destroyed, so the fake audio world ends while the
    // mod and the game still exist.
    void TearDown() override { world.end(); }

    // The start sequence's part: the definition reads `definition_text`, the
    // run-time readers see `live_text` (the merged settings with the saved
    // file).
    void define(std::string const& definition_text, std::string const& live_text) {
        // Both objects are made anew, so a table row does not inherit the timers or hooks of the
        // row before. start depends on this when it asserts exactly one timer.
        shared = std::make_unique<SharedState>();
        mod = std::make_unique<ModDefinition>(parse_config(view(definition_text)));
        define_mod(*mod);
        shared->live_config = parse_config(view(live_text));
    }
    void define(std::string const& text = "") { define(text, text); }

    // Calls the start hook by hand. The first timer run is due 100 ms later, hence start(0)
    // followed by timer(100) in the tests. A failed ASSERT here leaves this helper only, and the
    // test goes on.
    void start(u64 now) {
        ModContext context(guard, *shared, now);
        ASSERT_EQ(mod->start_hooks.size(), 1u);
        ASSERT_FALSE(mod->start_hooks[0](context).is_error());
        ASSERT_EQ(shared->timers.size(), 1u);
        EXPECT_EQ(shared->timers[0].due_ms, now + 100);
    }
    // The chase timer's run at `now`; the commands it sent.
    Strings timer(u64 now) {
        // Calls the callback directly without looking at due_ms, so the test alone decides which
        // time the mod sees.
        ModContext context(guard, *shared, now);
        TimerOutcome outcome = shared->timers[0].callback(context, now);
        EXPECT_TRUE(outcome.keep);
        soundtrack::audio_backend::settle();  // the worker answers before the next run
        return world.take_commands();
    }
    // One action; the commands it sent.
    Strings run(char const* name, u64 now) {
        // Finds the handler by the name it was registered under. An unknown name fails the test
        // and returns early, as there would be no index to use.
        Optional<usize> index = mod->actions.find_action(StringView::from_c_string(name));
        EXPECT_TRUE(index.has_value()) << name;
        if (!index) return {};
        ModContext context(guard, *shared, now);
        EXPECT_FALSE(mod->actions[*index].handler(context).is_error()) << name;
        soundtrack::audio_backend::settle();
        return world.take_commands();
    }
    void add_tracks(Strings const& names) {
        host->add_folder(kTracks);
        for (auto const& name : names) host->files[kTracks + "\\" + name] = {"", false};
    }
    Strings notes() {
        // Returns the notifications added since the last call, with seen_notes as the mark. Calls
        // that ignore the result serve to skip messages from the setup.
        Strings all = game->notifications();
        Strings fresh(all.begin() + static_cast<long>(seen_notes), all.end());
        seen_notes = all.size();
        return fresh;
    }
    std::vector<std::string> warnings() const {
        std::vector<std::string> out;
        for (auto const& w : mod->warnings) out.emplace_back(w.c_str());
        return out;
    }

    // Members are destroyed from the bottom up, so the mod and its timers go before the audio
    // world and the game. The host is a plain pointer and is not owned here.
    FakeHost* host = nullptr;
    std::unique_ptr<SimulatedGame> game;
    FakeAudioWindows world;
    StateGuard guard;
    std::unique_ptr<SharedState> shared;
    std::unique_ptr<ModDefinition> mod;
    size_t seen_notes = 0;
};

// Steps stop at the ends: 95 goes up to 100 and 5 goes down to 0. At an end the volume stays as it
// is, but the action still notifies and saves.
TEST_F(SoundtrackActions, VolumeStepsByTenBetweenZeroAndHundredAndIsSaved) {
    struct Case {
        int configured;
        char const* action;
        int volume;
    } const cases[] = {
        {95, "volume_up", 100}, {100, "volume_up", 100}, {30, "volume_up", 40},
        {5, "volume_down", 0},  {0, "volume_down", 0},   {80, "volume_down", 70},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " from " + std::to_string(c.configured));
        define("[mod]\nvolume = " + std::to_string(c.configured) + "\n");
        start(0);
        notes();
        // Removes the file left by earlier saves, so the check below proves that this action wrote
        // it.
        host->files.erase(kSettingsFile);
        EXPECT_EQ(run(c.action, 50), Strings{});  // nothing plays
        EXPECT_EQ(notes(), Strings{"Velmora Volume: " + std::to_string(c.volume) + "%"});
        EXPECT_EQ(host->file(kSettingsFile), settings_file({.volume = c.volume}));
    }
}

// The music starts at 80, so one step up sends 900. A fade keeps the level it began with: the step
// down is saved as 80, but 1,000 ms into the fade the level is 90 x 1,500 / 2,500 = 54, sent as
// 540. From 80 it would have been 480.
TEST_F(SoundtrackActions, AVolumeChangeReachesPlayingMusicButNotAFade) {
    add_tracks({"a.mp3"});
    define();
    start(0);
    game->set_wanted_level(1);
    timer(100);
    ASSERT_EQ(world.playing(), kTracks + "\\a.mp3");
    EXPECT_EQ(run("volume_up", 150), Strings{volume_to(900)});
    game->set_wanted_level(0);
    timer(200);  // the fade starts from 90
    EXPECT_EQ(run("volume_down", 250), Strings{});
    EXPECT_EQ(timer(1'200), Strings{volume_to(540)});  // 1,500 x 90 / 2,500
    // The start is told when its answer is taken, at the timer run after it.
    EXPECT_EQ(notes(), (Strings{"Velmora Volume: 90%", "Velmora: a", "Velmora Volume: 80%"}));
    EXPECT_EQ(host->file(kSettingsFile), settings_file({.volume = 80}));
}

// With a fade of 2,500 ms, switching off sends nothing at first, and 1,000 ms later the level is
// 80 x 1,500 / 2,500 = 48, sent as 480. With 0 ms the full stop goes out at once and the later
// timer run has nothing to send.
TEST_F(SoundtrackActions, ToggleFadesOrStopsTheMusicAndTurnsItBackOn) {
    struct Case {
        int fade_out_ms;
        Strings sent_by_off;
        Strings sent_1000_ms_later;
    } const cases[] = {
        {2500, {}, {volume_to(480)}},
        {0, kFullStop, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.fade_out_ms);
        add_tracks({"a.mp3"});
        define("[mod]\nfade_out_ms = " + std::to_string(c.fade_out_ms) + "\n");
        start(0);
        game->set_wanted_level(2);
        timer(100);
        ASSERT_EQ(world.playing(), kTracks + "\\a.mp3");
        notes();

        EXPECT_EQ(run("toggle_chase_ost", 150), c.sent_by_off);
        EXPECT_EQ(notes(), Strings{"Velmora: OFF"});
        EXPECT_EQ(host->file(kSettingsFile), settings_file({.enabled = false, .fade_out_ms = c.fade_out_ms}));
        EXPECT_EQ(timer(1'150), c.sent_1000_ms_later);
        EXPECT_EQ(world.playing(), c.fade_out_ms ? kTracks + "\\a.mp3" : "");

        // Switching on sends no command by itself. The wanted level is still 2, so the next timer
        // run brings the music back at the full 80.
        EXPECT_EQ(run("toggle_chase_ost", 1'200), Strings{});
        EXPECT_EQ(notes(), Strings{"Velmora: ON"});
        EXPECT_EQ(host->file(kSettingsFile), settings_file({.fade_out_ms = c.fade_out_ms}));
        timer(1'300);  // still wanted: the music is back
        EXPECT_EQ(world.playing(), kTracks + "\\a.mp3");
        EXPECT_EQ(world.volume_levels().back(), 800);
        timer(1'400);
        world.take_commands();
        // Turned off by the framework's unload, for the next row.
        ModContext context(guard, *shared, 1'500);
        ASSERT_FALSE(mod->unload_hooks[0](context).is_error());
    }
}

// Three tracks are a.mp3, b.wav and low\c.mp3: the subfolder counts and notes.txt does not. The
// second reload shows that a removed file leaves the count as well.
TEST_F(SoundtrackActions, ReloadFolderShowsTheNewCountAtOnce) {
    add_tracks({"a.mp3"});
    define();
    start(0);
    notes();
    add_tracks({"b.wav", "notes.txt"});
    host->add_folder(kTracks + "\\low");
    host->files[kTracks + "\\low\\c.mp3"] = {"", false};
    run("reload_folder", 100);
    EXPECT_EQ(notes(), Strings{"Velmora: 3 track(s) in <game>\\mods\\zarvo-velmora\\tracks"});
    host->files.erase(kTracks + "\\a.mp3");
    run("reload_folder", 200);
    EXPECT_EQ(notes(), Strings{"Velmora: 2 track(s) in <game>\\mods\\zarvo-velmora\\tracks"});
}

// Too large a number is capped, 250 to 100 and 60000 to 15000, while `maybe` and the blank folder
// name leave the defaults. The two rows give the text once to the definition and once to the live
// settings, with the other left empty, so each way of reading is tested alone.
TEST_F(SoundtrackActions, ConfiguredValuesAreCappedAndUnreadableOnesIgnored) {
    std::string const text =
        "[mod]\nvolume = 250\nfade_out_ms = 60000\nshuffle = maybe\nmusic_folder = \"   \"\n";
    struct Case {
        char const* what;
        bool at_definition;
        Strings warnings;
    } const cases[] = {
        {"read at definition", true, {"`mod.shuffle` = maybe is not true/false; ignored"}},
        {"read again at start", false, {}},  // e.g. from the saved file; no warnings then
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        define(c.at_definition ? text : "", c.at_definition ? "" : text);
        EXPECT_EQ(warnings(), c.warnings);
        start(0);
        notes();
        // One step down from the cap shows the volume, and since an action saves the whole set of
        // settings, the file then shows the other values too.
        run("volume_down", 100);
        EXPECT_EQ(notes(), Strings{"Velmora Volume: 90%"});  // from 100
        EXPECT_EQ(host->file(kSettingsFile), settings_file({.volume = 90, .fade_out_ms = 15000, .shuffle = true}));
    }
}

}  // namespace
