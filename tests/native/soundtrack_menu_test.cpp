// The soundtrack's menu pages and what their rows do, with notifications
// from the simulated game's feed, playback through the fake Windows world
// behind the real audio backend, and libraries filled by hand.
#include <gtest/gtest.h>

#include "audio_backend/audio_backend.h"
#include "lib/chase_controller.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/menu_pages.h"
#include "lib/mod_state.h"
#include "link/link.h"
#include "shared/frame_input.h"
#include "shared/mod_definition.h"
#include "shared/runtime.h"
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

using zarvo::testing::str;
using zarvo::testing::view;

// label | value | kind, one text per row.
Strings rows_of(Vector<MenuItem> const& rows) {
    // The kind is printed as its number: 0 and 1 are a toggle that is off or on, 2 is a plain row,
    // and 3 is a row that opens another page.
    Strings out;
    for (MenuItem const& row : rows)
        out.push_back(str(row.label.view()) + " | " + str(row.value.view()) + " | " + std::to_string(row.kind));
    return out;
}
Strings descriptions_of(Vector<MenuItem> const& rows) {
    Strings out;
    for (MenuItem const& row : rows) out.push_back(str(row.description.view()));
    return out;
}

// Works on a ModState directly, without running the mod's start hook. Tests set its fields and
// read the rows built from it, or send events through event() and look at the state, the page
// stack, the notifications, the saved file and the audio world. Members are destroyed from the
// bottom up, so the pages and the state go before the audio world and the game.
class SoundtrackMenu : public ::testing::Test {
protected:
    void SetUp() override {
        host->add_folder("C:\\Games\\Game\\mods");  // settings.toml goes below it
        mark_link_active();
        game.install(ZARVO_LINK);
        world.install();
        // No folder scan fills this state, so the folder name shown in the texts is set by hand.
        // The `<game>\music` in the expectations below comes from here.
        state = std::make_unique<ModState>();
        state->library.display_folder = String("<game>\\music");
    }
    // Adds a check to each test: the simulated game must have recorded no violation, so a test can
    // fail here after its own expectations have passed.
    void TearDown() override {
        world.end();
        EXPECT_TRUE(game.violations().empty());
    }

    // Tracks named as given, in the folder "C:\M".
    void library(Strings const& names) {
        // Replaces the whole list. The order of the names is the order of the library, which the
        // tests rely on for all[0] and for the numbers in browse_index. The current track and the
        // playback are left as they were.
        state->library.all = Vector<Track>();
        for (auto const& name : names)
            state->library.all.push(Track{String(view("C:\\M\\" + name + ".mp3")), String(view(name))});
    }

    // One event on the page stack, as the framework delivers it.
    void event(MenuEvent const& e, u64 now = 1000) {
        // Handling an event may only hand a request to the audio worker. settle waits for the
        // worker, take_backend_answers brings its answer into the state, and the second settle
        // waits for whatever that step sent. After this call the playback, the notifications and
        // the rows can be checked without another tick.
        ModContext context(guard, shared, now);
        handle_menu_event(*state, context, pages, e);
        audio_backend::settle();  // the worker answers before the next tick
        take_backend_answers(*state, context, now);
        audio_backend::settle();
    }
    void open_main() {
        // Leaves exactly one page on the stack, so a size of 2 in the tests means that an event
        // opened one more.
        pages.clear();
        pages.push(main_page(*state));
    }

    Strings notes() {
        // Gives the notifications added since the last call and moves the mark forward. Calls
        // without a use for the result drop the messages so far.
        Strings all = game.notifications();
        Strings fresh(all.begin() + static_cast<long>(seen_notes), all.end());
        seen_notes = all.size();
        return fresh;
    }
    std::string saved_settings() const {
        // Finds the file by its ending; 13 is the length of `settings.toml`. The size is tested
        // first because path.size() - 13 would wrap around for a shorter path. The result is empty
        // when nothing was saved, so a search in it finds nothing.
        for (auto const& [path, file] : host->files)
            if (path.size() >= 13 && path.compare(path.size() - 13, 13, "settings.toml") == 0) return file.bytes;
        return "";
    }

    // Installed first, at construction: the game takes its import cells
    // from the host as it is built.
    FakeHost* host = &FakeHost::install();
    // Members are built in the order they are declared, so this has to stay below `host`.
    SimulatedGame game;
    FakeAudioWindows world;
    StateGuard guard;
    SharedState shared;
    std::unique_ptr<ModState> state;
    Vector<MenuPage> pages;
    size_t seen_notes = 0;
};

// --- Pages ------------------------------------------------------------------

TEST_F(SoundtrackMenu, TheMainPageHasElevenRowsFromTheState) {
    // The order of the rows is part of the contract: events name a row by its number, and the
    // tests below use 1 for Enabled, 3 for Test Playback, 4 and 5 for the two choice pages, 6 to 8
    // for toggles and 9 for the browser. A row added in between shifts those numbers.
    library({"a", "b", "c"});
    state->shuffle = false;
    state->volume = 65;
    state->fade_out_ms = 2500;
    MenuPage page = main_page(*state);
    EXPECT_EQ(str(page.title.view()), "Velmora");
    EXPECT_EQ(page.page_id, kMainPage);
    EXPECT_FALSE(page.search.has_value());
    EXPECT_FALSE(page.custom);
    EXPECT_EQ(page.cursor, 0u);
    EXPECT_EQ(rows_of(page.items), (Strings{
                                       "Idle (3 tracks) | Wanted: 0* | 2",
                                       "Enabled |  | 1",
                                       "Skip Track | Idle | 2",
                                       "Test Playback | Preview | 2",
                                       "Volume | 65% | 3",
                                       "Fade-Out Duration | 2.5s | 3",
                                       "Shuffle Mode |  | 0",
                                       "Heat-Tier Subfolders |  | 1",
                                       "Track Notifications |  | 1",
                                       "Browse Tracks | 3 | 3",
                                       "Reload Music Folder | 3 found | 2",
                                   }));
    EXPECT_EQ(descriptions_of(page.items),
              (Strings{
                  "Folder: <game>\\music",
                  "Automatically play chase music when you have a wanted level.",
                  "Jump immediately to the next track.",
                  "Preview your chase music right now without a wanted level.",
                  "Set chase music playback volume.",
                  "How long the music fades out after escaping the police.",
                  "Pick tracks randomly (ON) or play in alphabetical order (OFF).",
                  "Use optional low/, mid/, high/ subfolders based on wanted stars.",
                  "Show a brief HUD notification when a chase track starts.",
                  "List all loaded MP3/WAV tracks and preview any of them.",
                  "Rescan the chase-music folder for newly added MP3/WAV files.",
              }));
}

TEST_F(SoundtrackMenu, TheStatusRowAndThePlaybackRowsFollowThePlayback) {
    // The playback is written into the state directly, so no audio runs here and just the texts
    // are tested.
    struct Case {
        Strings tracks;
        Playback playback;
        bool current;  // "intro" is the current track
        u32 wanted;
        std::string status, skip, test;
    };
    // `track` is singular for a count of 1 and plural for 0 and 2. Playing music without a current
    // track is shown as `Unknown`. A fade shows its own level, 42 here, and not the set volume of
    // 70. The test row offers to stop only for test playback, while the skip row says `Next` in
    // each row of this table that is not idle.
    Case const cases[] = {
        {{"intro"}, Playback::idle(), false, 0, "Idle (1 track) | Wanted: 0*", "Idle", "Test Playback | Preview"},
        {{"intro", "b"}, Playback::idle(), false, 3, "Idle (2 tracks) | Wanted: 3*", "Idle", "Test Playback | Preview"},
        {{}, Playback::idle(), false, 0, "Idle (0 tracks) | Wanted: 0*", "Idle", "Test Playback | Preview"},
        {{"intro"}, Playback::playing(HeatTier::All, true), true, 0, "Test: intro | 70%", "Next",
         "Stop Test Playback | Playing"},
        {{"intro"}, Playback::playing(HeatTier::Low, false), true, 2, "Playing: intro | 70%", "Next",
         "Test Playback | Preview"},
        {{"intro"}, Playback::playing(HeatTier::Low, false), false, 2, "Playing: Unknown | 70%", "Next",
         "Test Playback | Preview"},
        {{"intro"}, Playback::fading(70, 42, HeatTier::Low), false, 0, "Fading out... | 42%", "Next",
         "Test Playback | Preview"},
    };
    for (Case const& c : cases) {
        library(c.tracks);
        state->volume = 70;
        state->playback = c.playback;
        state->wanted_level = c.wanted;
        // The state is shared by the rows of the table, so the track of an earlier row has to be
        // cleared.
        state->current.reset();
        if (c.current) state->current = state->library.all[0].clone();
        Strings rows = rows_of(main_rows(*state));
        EXPECT_EQ(rows[0], c.status + " | 2");
        EXPECT_EQ(rows[2], "Skip Track | " + c.skip + " | 2");
        EXPECT_EQ(rows[3], c.test + " | 2");
    }
}

TEST_F(SoundtrackMenu, TheChoicePagesMarkTheCurrentValueOnly) {
    struct Case {
        u8 volume;
        u64 fade;
        std::string fade_value;
        int volume_mark, fade_mark;  // -1: none
    };
    // 70% and 15 seconds are not among the choices, so no row is marked for them, though the main
    // page still shows the value. The marks are row numbers.
    Case const cases[] = {
        {80, 2500, "2.5s", 5, 3},
        {70, 15000, "15.0s", -1, -1},  // after volume_down; a fade only the configuration reaches
        {0, 500, "0.5s", 0, 0},
        {100, 8000, "8.0s", 7, 6},
    };
    for (Case const& c : cases) {
        state->volume = c.volume;
        state->fade_out_ms = c.fade;
        Strings volume = rows_of(volume_rows(*state));
        Strings fade = rows_of(fade_rows(*state));
        ASSERT_EQ(volume.size(), 8u);
        ASSERT_EQ(fade.size(), 7u);
        // Runs over the eight rows asserted above and checks each one, so a second mark or one on
        // the wrong row fails as well.
        for (int i = 0; i < 8; ++i) {
            std::string label = std::to_string(kVolumeChoices[i]) + "%";
            EXPECT_EQ(volume[i], label + (i == c.volume_mark ? " | Current | 2" : " |  | 2"));
        }
        Strings labels = {"0.5 seconds", "1.0 seconds", "2.0 seconds", "2.5 seconds",
                          "4.0 seconds", "6.0 seconds", "8.0 seconds"};
        for (int i = 0; i < 7; ++i) EXPECT_EQ(fade[i], labels[i] + (i == c.fade_mark ? " | Current | 2" : " |  | 2"));
        EXPECT_EQ(rows_of(main_rows(*state))[5], "Fade-Out Duration | " + c.fade_value + " | 3");
    }
}

// The search text is trimmed and compared without case, so `  MIX  ` finds `mix1` and `Remix`. The
// space inside `Mi x` is kept, so that name does not match.
TEST_F(SoundtrackMenu, TheBrowserFiltersByTrimmedTextIgnoringCase) {
    library({"mix1", "Mi x", "other", "Remix"});
    // The path differs from the library's in case alone and must still be found equal. The
    // playback was not started here, so the `Playing` mark follows the current track by itself.
    state->current = Track{String("c:\\m\\REMIX.MP3"), String("Remix")};
    Vector<MenuItem> rows = browser_rows(*state, "  MIX  ");
    EXPECT_EQ(rows_of(rows), (Strings{"mix1 |  | 2", "Remix | Playing | 2"}));
    EXPECT_EQ(descriptions_of(rows), (Strings{"C:\\M\\mix1.mp3", "C:\\M\\Remix.mp3"}));
    // browse_index turns a row of the filtered list into a position in the library: rows 0 and 1
    // are tracks 0 and 3. It is filled as the rows are built, so it belongs to the list built
    // last.
    EXPECT_EQ(std::vector<usize>(state->browse_index.begin(), state->browse_index.end()), (std::vector<usize>{0, 3}));

    // The one row shown for an empty result is a hint and no track, so browse_index has to be
    // empty, or choosing that row would play something.
    rows = browser_rows(*state, "zzz");
    EXPECT_EQ(rows_of(rows), Strings{"No tracks found | 0 | 2"});
    EXPECT_EQ(descriptions_of(rows), Strings{"Add .mp3 or .wav files to <game>\\music"});
    EXPECT_TRUE(state->browse_index.is_empty());
    EXPECT_EQ(browser_rows(*state, "").size(), 4u);
}

// --- Events -------------------------------------------------------------------

TEST_F(SoundtrackMenu, PreviewingFromAFilteredListPlaysTheTrackItsRowNames) {
    library({"mix1", "Mi x", "other", "Remix"});
    open_main();
    event(MenuEvent::activate(9, kMainPage));
    ASSERT_EQ(pages.size(), 2u);
    // A reference into the page stack, used up to the next event. After that the tests ask for
    // pages.last() again, since an event may change the stack.
    MenuPage& browser = pages.last();
    EXPECT_EQ(str(browser.title.view()), "Chase Tracks");
    EXPECT_EQ(browser.page_id, kTrackPage);
    ASSERT_TRUE(browser.search.has_value());
    EXPECT_TRUE(browser.search->is_empty());
    EXPECT_EQ(browser.items.size(), 4u);

    // Stands in for the framework, which keeps the typed text on the page. After the preview the
    // list is still filtered, with two rows.
    browser.search = String("mix");
    event(MenuEvent::text_changed("mix", kTrackPage));
    EXPECT_EQ(pages.last().items.size(), 2u);
    event(MenuEvent::activate(1, kTrackPage), 2000);  // row 1 of the filtered list: Remix, not "Mi x"
    EXPECT_EQ(world.playing(), "C:\\M\\Remix.mp3");
    EXPECT_TRUE(state->playback.is(PlaybackTag::Playing) && state->playback.test);
    EXPECT_EQ(rows_of(pages.last().items), (Strings{"mix1 |  | 2", "Remix | Playing | 2"}));
    EXPECT_EQ(notes(), Strings{"Velmora (Test): Remix"});

    // Here the event alone carries the new text and page.search still holds `mix`, so the rows
    // must follow the text of the event.
    event(MenuEvent::text_changed("nothing", kTrackPage));
    EXPECT_EQ(rows_of(pages.last().items), Strings{"No tracks found | 0 | 2"});
    // Takes away the commands of the preview, so an empty list below means that the activation
    // itself sent none.
    world.take_commands();
    event(MenuEvent::activate(0, kTrackPage), 3000);  // the empty list's row does nothing
    EXPECT_TRUE(world.take_commands().empty());
    EXPECT_EQ(world.playing(), "C:\\M\\Remix.mp3");
}

TEST_F(SoundtrackMenu, TogglesFlipTheirSettingSaveItAndShowTheNewState) {
    library({"a"});
    open_main();
    pages.last().items[6].kind = kToggleOff;  // as the framework flipped it
    // The event carries the new state of the row, and the handler puts it into the setting, saves
    // the file and rebuilds the rows.
    event(MenuEvent::toggled(6, kMainPage, false));
    EXPECT_FALSE(state->shuffle);
    EXPECT_NE(saved_settings().find("shuffle = \"false\""), std::string::npos) << saved_settings();
    EXPECT_EQ(pages.last().items[6].kind, kToggleOff);
    for (u64 row : {7u, 8u}) event(MenuEvent::toggled(row, kMainPage, false));
    EXPECT_FALSE(state->heat_tiers);
    EXPECT_FALSE(state->toasts);
    EXPECT_EQ(rows_of(pages.last().items)[8], "Track Notifications |  | 0");
    // These three toggles change without a notification, unlike the Enabled row in the next test.
    EXPECT_TRUE(notes().empty());

    // Row 2 is Skip Track, and row 0 of the volume page is a choice. A toggle event for either
    // must send no command and show no message.
    event(MenuEvent::toggled(2, kMainPage, true));  // not a toggle row: ignored
    event(MenuEvent::toggled(0, kVolumePage, true));
    EXPECT_TRUE(world.take_commands().empty());
    EXPECT_TRUE(notes().empty());
}

// Switching off during playback starts the fade and does not stop the music at once, so the tag is
// Fading and not Idle. The message and the saved value are the same as those of the
// toggle_chase_ost action.
TEST_F(SoundtrackMenu, TheEnabledRowWorksAsTheToggleAction) {
    library({"a"});
    open_main();
    event(MenuEvent::activate(3, kMainPage), 1000);  // Test Playback starts music
    ASSERT_TRUE(state->playback.is(PlaybackTag::Playing));
    EXPECT_EQ(rows_of(pages.last().items)[3], "Stop Test Playback | Playing | 2");
    notes();
    event(MenuEvent::toggled(1, kMainPage, false), 2000);
    EXPECT_FALSE(state->enabled);
    EXPECT_TRUE(state->playback.is(PlaybackTag::Fading));
    EXPECT_EQ(notes(), Strings{"Velmora: OFF"});
    EXPECT_NE(saved_settings().find("enabled = \"false\""), std::string::npos);
    event(MenuEvent::toggled(1, kMainPage, true), 3000);
    EXPECT_EQ(notes(), Strings{"Velmora: ON"});
}

// The same row starts and stops the preview, going by the playback at that time. Stopping a test
// does not fade: the state is Idle and the audio world silent straight after the event.
TEST_F(SoundtrackMenu, TestPlaybackStartsAndStops) {
    library({"intro"});
    open_main();
    event(MenuEvent::activate(3, kMainPage), 1000);
    EXPECT_EQ(world.playing(), "C:\\M\\intro.mp3");
    EXPECT_EQ(rows_of(pages.last().items)[0], "Test: intro | 80% | 2");
    notes();
    event(MenuEvent::activate(3, kMainPage), 2000);
    EXPECT_TRUE(state->playback.is(PlaybackTag::Idle));
    EXPECT_EQ(world.playing(), "");
    EXPECT_EQ(notes(), Strings{"Velmora: Test playback stopped"});
    EXPECT_EQ(rows_of(pages.last().items)[3], "Test Playback | Preview | 2");
}

// Idle, the status row says why nothing plays.
TEST_F(SoundtrackMenu, TheStatusRowSaysWhyNothingPlays) {
    // The flags are set by hand, and the row has one reason to show. Being switched off comes
    // before a missing folder, as the last case shows, where both are true.
    struct Case {
        char const* what;
        Strings tracks;
        bool enabled, folder_missing, all_failed;
        std::string row;
    } const cases[] = {
        {"waiting", {"a", "b"}, true, false, false, "Idle (2 tracks) | Wanted: 0* | 2"},
        {"no tracks", {}, true, false, false, "Idle (0 tracks) | Wanted: 0* | 2"},
        {"switched off", {"a"}, false, false, false, "Off (1 track) | Wanted: 0* | 2"},
        {"folder missing", {}, true, true, false, "Idle (music folder not found) | Wanted: 0* | 2"},
        {"every track failed", {"a", "b"}, true, false, true, "Idle (none of 2 tracks plays) | Wanted: 0* | 2"},
        {"off beats the rest", {}, false, true, false, "Off (0 tracks) | Wanted: 0* | 2"},
    };
    for (auto const& c : cases) {
        // A new state for each case, because the tracks marked as failed are remembered in the
        // library and would carry over to the next.
        state = std::make_unique<ModState>();
        library(c.tracks);
        state->enabled = c.enabled;
        state->library.folder_missing = c.folder_missing;
        if (c.all_failed)
            for (auto const& t : state->library.all) mark_failed(state->library, t);
        EXPECT_EQ(rows_of(main_rows(*state))[0], c.row) << c.what;
    }
}

// The log tells when the soundtrack is switched off and on, and when the
// music fades out and stops.
TEST_F(SoundtrackMenu, TheLogTellsOfSwitchingFadingAndStopping) {
    library({"a"});
    open_main();
    // Returns the soundtrack's log lines since the last call, as the log is cleared each time. The
    // `playing` lines are left out, since they are not what this test is about. The call after the
    // first event drops what the start logged.
    auto velmora_log = [this] {
        Strings out;
        for (auto const& text : host->log_texts())
            if (text.rfind("velmora: ", 0) == 0 && text.rfind("velmora: playing", 0) != 0) out.push_back(text);
        host->clear_debug_lines();
        return out;
    };
    event(MenuEvent::activate(3, kMainPage));  // test playback
    velmora_log();
    event(MenuEvent::activate(3, kMainPage));  // stopped
    EXPECT_EQ(velmora_log(), Strings{"velmora: music stopped"});
    // Nothing is playing any more, so switching off logs the switch alone, with no line about a
    // fade or a stop.
    event(MenuEvent::toggled(1, kMainPage, false));
    event(MenuEvent::toggled(1, kMainPage, true));
    EXPECT_EQ(velmora_log(), (Strings{"velmora: switched off", "velmora: switched on"}));

    state->fade_out_ms = 2500;
    // Chase music is set up in the state by hand, without the audio backend. The fade begins at
    // 1,000 and lasts 2,500 ms, so the tick at 3,500 is the first moment at which it is over.
    state->playback = Playback::playing(HeatTier::Low, false);
    state->current = state->library.all[0].clone();
    start_fade(*state, 1000);
    EXPECT_EQ(velmora_log(), Strings{"velmora: fading out over 2500 ms"});
    ModContext context(guard, shared, 3500);
    tick(*state, context, 3500);  // the fade's end
    EXPECT_EQ(velmora_log(), Strings{"velmora: music stopped"});
}

// A list page opens on the current value, or on the nearest choice when the
// value is none of them: one stray Enter then changes nothing.
TEST_F(SoundtrackMenu, TheChoicePagesOpenOnTheCurrentValue) {
    struct Case {
        u8 volume;
        u64 fade_out_ms;
        u64 volume_row;
        u64 fade_row;
    } const cases[] = {{80, 2500, 5, 3}, {0, 500, 0, 0}, {100, 8000, 7, 6}, {70, 15000, 4, 6}, {40, 3250, 2, 3}};
    for (auto const& c : cases) {
        SCOPED_TRACE(int(c.volume));
        state->volume = c.volume;
        state->fade_out_ms = c.fade_out_ms;
        open_main();
        event(MenuEvent::activate(4, kMainPage));
        ASSERT_EQ(pages.size(), 2u);
        EXPECT_EQ(pages.last().cursor, c.volume_row);
        // Chooses the row under the cursor. 80, 0 and 100 stay as they are, while a value outside
        // the list moves to the choice of that row: 40 becomes 30.
        event(MenuEvent::activate(pages.last().cursor, kVolumePage));  // the stray Enter
        EXPECT_EQ(state->volume, kVolumeChoices[c.volume_row]);
        // Goes back to the main page, so that the fade list is the last page when its cursor is
        // read.
        pages.take_last();
        event(MenuEvent::activate(5, kMainPage));
        EXPECT_EQ(pages.last().cursor, c.fade_row);
    }
}

TEST_F(SoundtrackMenu, TheChoicePagesOpenApplyAndMarkTheNewValue) {
    library({"a", "b"});
    open_main();
    // The status row changes nothing when chosen: it answers with the version, the number of
    // tracks and the folder.
    event(MenuEvent::activate(0, kMainPage));
    EXPECT_EQ(notes(), Strings{"Velmora v0.1.2: 2 track(s) in <game>\\music"});

    event(MenuEvent::activate(4, kMainPage));
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(str(pages.last().title.view()), "Chase Volume");
    EXPECT_EQ(pages.last().page_id, kVolumePage);
    event(MenuEvent::activate(2, kVolumePage));
    EXPECT_EQ(state->volume, 30);
    EXPECT_EQ(rows_of(pages.last().items)[2], "30% | Current | 2");
    EXPECT_EQ(notes(), Strings{"Velmora Volume: 30%"});
    EXPECT_NE(saved_settings().find("volume = \"30\""), std::string::npos);
    // There are eight volumes in rows 0 to 7, so 8 is the first number past the end. It must leave
    // the 30 alone and not read beyond the choices.
    event(MenuEvent::activate(8, kVolumePage));  // beyond the choices
    EXPECT_EQ(state->volume, 30);

    pages.take_last();
    event(MenuEvent::activate(5, kMainPage));
    EXPECT_EQ(str(pages.last().title.view()), "Fade-Out Duration");
    EXPECT_EQ(pages.last().page_id, kFadePage);
    event(MenuEvent::activate(0, kFadePage));
    // The same limit for the seven fade lengths in rows 0 to 6: the 500 ms of the event before has
    // to stay.
    event(MenuEvent::activate(7, kFadePage));  // beyond the choices
    EXPECT_EQ(state->fade_out_ms, 500u);
    EXPECT_EQ(rows_of(pages.last().items)[0], "0.5 seconds | Current | 2");
    EXPECT_NE(saved_settings().find("fade_out_ms = \"500\""), std::string::npos);
    // A new fade length is saved without a notification, while a new volume shows one.
    EXPECT_TRUE(notes().empty());

    pages.clear();  // rows for an empty stack are dropped
    event(MenuEvent::activate(0, kFadePage));
    EXPECT_TRUE(pages.is_empty());
}

TEST_F(SoundtrackMenu, RefreshKeepsTheMainPageCurrentAndLeavesOtherPagesAlone) {
    library({"a"});
    open_main();
    state->wanted_level = 4;
    refresh_menu(*state, pages);
    EXPECT_EQ(rows_of(pages.last().items)[0], "Idle (1 track) | Wanted: 4* | 2");
    event(MenuEvent::activate(4, kMainPage));
    // The emptied list is a marker: if refresh_menu touched a page other than the main one, the
    // rows would come back.
    pages.last().items.clear();
    refresh_menu(*state, pages);
    EXPECT_TRUE(pages.last().items.is_empty());
}

// Rows refreshed in place read as freshly built ones after every change,
// whatever the rows held before; a refresh that changes nothing allocates
// nothing.
TEST_F(SoundtrackMenu, RowsRefreshedInPlaceMatchFreshRowsAndAnUnchangedRefreshAllocatesNothing) {
    library({"intro", "b"});
    struct Step {
        char const* what;
        std::function<void(ModState&)> change;
    };
    // The steps build on one another, as the state is not reset between them. The long name is
    // written through `current`, which the test playback step has to set first. That name is
    // longer than the row's text before it, and later steps make the texts shorter again, so old
    // characters left behind would show.
    Step const steps[] = {
        {"as opened", [](ModState&) {}},
        {"a wanted level", [](ModState& s) { s.wanted_level = 5; }},
        {"test playback", [](ModState& s) {
             s.playback = Playback::playing(HeatTier::All, true);
             s.current = s.library.all[0].clone();
         }},
        {"a long track name", [](ModState& s) {
             s.current->name = String("a track name far longer than any row's text was before it");
         }},
        {"fading", [](ModState& s) { s.playback = Playback::fading(70, 42, HeatTier::Low); }},
        {"idle, one track", [](ModState& s) {
             s.playback = Playback::idle();
             s.library.all.truncate(1);
         }},
        {"settings", [](ModState& s) {
             s.volume = 15;
             s.fade_out_ms = 15000;
             s.shuffle = !s.shuffle;
             s.enabled = !s.enabled;
         }},
    };
    // Kept across the steps together with the rows, so each refresh works on what the one before
    // left there.
    MainRowTexts texts;
    Vector<MenuItem> rows;
    // Starts with one row of another page, with the wrong count, texts and kind, so the first
    // refresh has to replace it completely.
    rows.push(MenuItem{String("left over"), String("x"), String("y"), kToggleOn});  // another page's rows
    for (Step const& step : steps) {
        step.change(*state);
        refresh_main_rows(*state, rows, texts);
        Vector<MenuItem> fresh = main_rows(*state);
        EXPECT_EQ(rows_of(rows), rows_of(fresh)) << step.what;
        EXPECT_EQ(descriptions_of(rows), descriptions_of(fresh)) << step.what;
        // The counter is read after the comparisons because building the fresh rows allocates too.
        // The first refresh after a change may allocate; this second one, with the state
        // unchanged, must not.
        long calls = host->allocator_calls.load();
        refresh_main_rows(*state, rows, texts);
        EXPECT_EQ(host->allocator_calls.load(), calls) << step.what;
    }
}

// --- Through the framework -----------------------------------------------------

TEST_F(SoundtrackMenu, TheDefinitionRegistersTheMenuFirstAndItsRowsWork) {
    // The definition has a state of its own, apart from the fixture's. Its start hook is not run,
    // so its library is empty, which is why the track list at the end shows the hint row.
    ModDefinition mod(Config{});
    define_mod(mod);
    ASSERT_GE(mod.actions.size(), 6u);
    EXPECT_EQ(str(mod.actions[0].name.view()), "menu");
    EXPECT_EQ(str(mod.actions[1].name.view()), "toggle_chase_ost");
    ASSERT_EQ(mod.menu_pages.size(), 1u);
    EXPECT_EQ(mod.menu_pages[0].action_index, 0u);

    // A runtime with a single menu, put together by hand. open_action has to be the index of the
    // `menu` action, 0, since toggle_menu finds the menu by it. The provider is moved out of the
    // definition, so mod.menu_pages[0] is not to be used after this.
    Runtime runtime;
    Menu& menu = runtime.menus.emplace();
    menu.open_action = 0;
    menu.provider = std::move(mod.menu_pages[0].provider);
    // No key or button is down in this input, so the menu reacts just to the codes given below.
    FrameInput nothing_down(KeySnapshot{}, PadState{}, 1000);
    toggle_menu(runtime, 0, nothing_down);
    ASSERT_TRUE(menu.is_open());
    EXPECT_EQ(str(menu.pages.last().title.view()), "Velmora");
    // The cursor starts at row 0, so six steps down reach row 6, Shuffle Mode, which is on by
    // default and goes off. Three more steps reach row 9, Browse Tracks.
    for (int i = 0; i < 6; ++i) apply_menu_code(runtime, menu, menu_code::kDown, 1016);
    apply_menu_code(runtime, menu, menu_code::kAccept, 1016);  // Shuffle Mode
    EXPECT_EQ(menu.pages.last().items[6].kind, kToggleOff);
    EXPECT_NE(saved_settings().find("shuffle = \"false\""), std::string::npos);
    apply_menu_code(runtime, menu, menu_code::kDown, 1032);
    apply_menu_code(runtime, menu, menu_code::kDown, 1032);
    apply_menu_code(runtime, menu, menu_code::kDown, 1032);
    apply_menu_code(runtime, menu, menu_code::kAccept, 1032);  // Browse Tracks
    ASSERT_EQ(menu.pages.size(), 2u);
    EXPECT_EQ(rows_of(menu.pages.last().items), Strings{"No tracks found | 0 | 2"});
}

}  // namespace
