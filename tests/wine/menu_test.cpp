// The real DLL's menu under Wine, in the simulated game with its movie store:
// F10 in the game's key state opens it, keys from the same state navigate and
// change the saved settings, the game's controls stay blocked while it is
// open and for 350 ms after, and other actions are swallowed while it is open.
//
// The stepped clock makes every frame's time exact. The main and volume
// pages' updates are written beside this program as menu-replay.json for the
// render replay (assets/render/replay_test.mjs).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "module_fixture.h"
#include "testing/audio/tone.h"
#include "menu_calls.h"
#include "movie_store.h"
#include "simulated_game.h"

using namespace zarvo;
using namespace zarvo::wine_tests;

namespace {

constexpr uint8_t kF7 = 0x76, kF10 = 0x79;
constexpr uint8_t kUp = 0x26, kDown = 0x28, kEnter = 0x0D, kEscape = 0x1B, kBackspace = 0x08;
constexpr size_t kBlockedControls = 144;
constexpr int kFrameMs = 16;

std::string const kSettings = "mods\\zarvo-velmora\\settings.toml";

std::string json_string(std::string const& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string json_value(sim::MovieValue const& value) {
    if (auto const* s = std::get_if<std::string>(&value)) return json_string(*s);
    if (auto const* b = std::get_if<bool>(&value)) return *b ? "true" : "false";
    if (auto const* i = std::get_if<int32_t>(&value)) return std::to_string(*i);
    if (auto const* u = std::get_if<uint32_t>(&value)) return std::to_string(*u);
    if (auto const* d = std::get_if<double>(&value)) return std::to_string(*d);
    return "null";
}

std::string json_args(std::vector<sim::MovieValue> const& args) {
    std::string out = "[";
    for (size_t i = 0; i < args.size(); ++i) out += (i ? ", " : "") + json_value(args[i]);
    return out + "]";
}

class Menu : public ::testing::Test {
protected:
    Menu() { game.install(*copy.link()); }

    void SetUp() override {
        for (wchar_t const* folder : {L"mods", L"mods\\zarvo-velmora", L"mods\\zarvo-velmora\\tracks"})
            CreateDirectoryW((copy.game_folder() + folder).c_str(), nullptr);
        // F7 runs volume_up: a hotkey of the player's own, for the menu to swallow.
        copy.write_game_file(L"zarvo.toml", "[keys]\nvolume_up = F7\n");
    }
    void TearDown() override {
        EXPECT_EQ(copy.unload(), 0);
        EXPECT_TRUE(game.violations().empty()) << game.violations().front();
    }

    // One frame now, then the clock moves on by `step_ms`.
    void frame(int step_ms = kFrameMs) { copy.frame(step_ms); }
    void frames(int n) { copy.frames(n, kFrameMs); }
    // Pressed for one frame, then released for long enough that the next
    // press of it is no bounce.
    void tap(uint8_t vk) {
        game.press_key(vk);
        frame();
        game.release_key(vk);
        frames(4);  // 64 ms > the 50 ms bounce window
    }
    void start() {
        frames(3);
        game.spawn_player();
        frames(3);
    }
    void load_scenes() {
        for (auto const& scene : store.scenes()) store.set_loaded(scene.id);
    }
    // The root calls since the last take.
    std::vector<sim::RootCall> take_calls() { return take_root_calls(store); }
    // The one zarvo_set since the last take.
    std::vector<sim::MovieValue> take_set() {
        auto args = take_one_set(store);
        if (args.empty()) return std::vector<sim::MovieValue>(6);
        EXPECT_EQ(args.size(), 6u);
        args.resize(6);
        return args;
    }
    std::string settings() const { return copy.game_file(std::wstring(kSettings.begin(), kSettings.end())); }
    bool settings_have(std::string const& line) const { return settings().find(line + "\n") != std::string::npos; }
    // A save is written off the frame: the file is read again until it has
    // the line, for at most 5 s.
    bool settings_come_to_have(std::string const& line) const {
        for (int i = 0; i < 500 && !settings_have(line); ++i) Sleep(10);
        return settings_have(line);
    }
    // Control identifiers blocked since the last take, each once.
    std::set<uint32_t> take_blocked() {
        auto all = game.disabled_controls();
        game.clear_disabled_controls();
        return std::set<uint32_t>(all.begin(), all.end());
    }
    std::vector<std::string> volume_notes() const {
        std::vector<std::string> out;
        for (auto const& note : game.notifications())
            if (note.rfind("Velmora Volume: ", 0) == 0) out.push_back(note);
        return out;
    }

    ModuleCopy copy;
    sim::SimulatedGame game;
    sim::MovieStore store{game};
};

TEST_F(Menu, F10OpensItKeysNavigateAndChangeSettingsControlsStayBlockedOtherActionsAreSwallowed) {
    start();
    EXPECT_TRUE(take_blocked().empty());  // closed: the game keeps its controls

    // F10: the scene is made; once the game has loaded it, the main page.
    game.press_key(kF10);
    frame();
    game.release_key(kF10);
    frame();
    ASSERT_EQ(store.scenes().size(), 1u);
    EXPECT_TRUE(take_calls().empty());
    load_scenes();
    frame();
    auto main = take_set();
    EXPECT_EQ(text_of(main[0]), "Velmora");
    EXPECT_EQ(main[1], sim::MovieValue(std::monostate{}));  // no search field
    EXPECT_EQ(text_of(main[2]), "1/11");
    EXPECT_EQ(main[4], sim::MovieValue(int32_t(0)));
    std::string rows = text_of(main[3]);
    EXPECT_NE(rows.find("1\tEnabled\t\n"), std::string::npos) << rows;
    EXPECT_NE(rows.find("1\tShuffle Mode\t\n"), std::string::npos) << rows;
    EXPECT_NE(rows.find("s\tVolume\t80%\n"), std::string::npos) << rows;
    frames(2);
    EXPECT_TRUE(take_calls().empty());  // unchanged: nothing sent
    EXPECT_EQ(take_blocked().size(), kBlockedControls);

    // Down six times to Shuffle Mode; a held key does not repeat.
    for (int i = 0; i < 5; ++i) tap(kDown);
    take_calls();
    game.press_key(kDown);
    for (int i = 0; i < 40; ++i) frame();  // 640 ms held
    game.release_key(kDown);
    frames(4);
    auto at_shuffle = take_set();
    EXPECT_EQ(text_of(at_shuffle[2]), "7/11");
    EXPECT_EQ(at_shuffle[4], sim::MovieValue(int32_t(6)));
    EXPECT_EQ(text_of(at_shuffle[5]), "Pick tracks randomly (ON) or play in alphabetical order (OFF).");

    // A release and a press again within 50 ms is a bounce: no step.
    game.press_key(kUp);
    frame(20);
    game.release_key(kUp);
    frame(20);
    game.press_key(kUp);
    frame(20);
    game.release_key(kUp);
    frames(4);
    auto bounced = take_set();
    EXPECT_EQ(text_of(bounced[2]), "6/11");
    tap(kDown);
    EXPECT_EQ(text_of(take_set()[2]), "7/11");

    // Enter toggles Shuffle off and saves it.
    EXPECT_FALSE(settings_have("shuffle = \"false\""));
    tap(kEnter);
    auto toggled = take_set();
    EXPECT_NE(text_of(toggled[3]).find("0\tShuffle Mode\t\n"), std::string::npos) << text_of(toggled[3]);
    EXPECT_EQ(text_of(toggled[2]), "7/11");
    EXPECT_TRUE(settings_come_to_have("shuffle = \"false\"")) << settings();
    std::vector<sim::MovieValue> main_shown = toggled;

    // Other actions are swallowed, not kept for later: a queued name and F7
    // do nothing now, and the volume below moves only by what comes after.
    ASSERT_EQ(copy.queue("volume_down"), 0);
    frames(2);
    tap(kF7);
    EXPECT_TRUE(take_calls().empty());
    EXPECT_TRUE(volume_notes().empty());
    EXPECT_TRUE(settings_come_to_have("volume = \"80\"")) << settings();

    // Up twice to Volume, Enter: the volume page, the current value's row
    // (80%) highlighted.
    tap(kUp);
    tap(kUp);
    auto ups = take_calls();
    ASSERT_EQ(ups.size(), 2u);
    EXPECT_EQ(text_of(ups[1].args[2]), "5/11");
    tap(kEnter);
    auto volume = take_set();
    EXPECT_EQ(text_of(volume[0]), "Chase Volume");
    EXPECT_EQ(text_of(volume[2]), "6/8");
    EXPECT_NE(text_of(volume[3]).find("a\t80%\tCurrent\n"), std::string::npos) << text_of(volume[3]);

    // Up twice to 50%, Enter: saved, and marked current.
    for (int i = 0; i < 2; ++i) tap(kUp);
    take_calls();
    tap(kEnter);
    auto chosen = take_set();
    EXPECT_EQ(text_of(chosen[2]), "4/8");
    EXPECT_EQ(chosen[4], sim::MovieValue(int32_t(3)));
    EXPECT_NE(text_of(chosen[3]).find("a\t50%\tCurrent\n"), std::string::npos) << text_of(chosen[3]);
    EXPECT_NE(text_of(chosen[3]).find("a\t80%\t\n"), std::string::npos) << text_of(chosen[3]);
    EXPECT_TRUE(settings_come_to_have("volume = \"50\"")) << settings();
    EXPECT_EQ(volume_notes(), (std::vector<std::string>{"Velmora Volume: 50%"}));

    // Backspace edits only a search field: this page has none.
    tap(kBackspace);
    EXPECT_TRUE(take_calls().empty());

    // Escape: back to the main page, its cursor where it was.
    tap(kEscape);
    auto back = take_set();
    EXPECT_EQ(text_of(back[0]), "Velmora");
    EXPECT_EQ(text_of(back[2]), "5/11");
    EXPECT_NE(text_of(back[3]).find("s\tVolume\t50%\n"), std::string::npos) << text_of(back[3]);
    EXPECT_EQ(take_blocked().size(), kBlockedControls);

    // Escape on the main page closes it; controls stay blocked 350 ms more.
    game.press_key(kEscape);
    frame(0);
    auto hide = take_calls();
    ASSERT_EQ(hide.size(), 1u);
    EXPECT_EQ(hide[0].path, "root.zarvo_hide");
    game.release_key(kEscape);
    take_blocked();
    copy.host().advance_micros(349'000);
    frame(1);
    EXPECT_EQ(take_blocked().size(), kBlockedControls);  // 349 ms after closing
    frame();
    EXPECT_TRUE(take_blocked().empty());                 // 350 ms after
    frames(2);
    EXPECT_TRUE(take_blocked().empty());

    // Closed, the same hotkeys run: F7 raises the volume, a queued name lowers it.
    tap(kF7);
    EXPECT_TRUE(settings_come_to_have("volume = \"60\"")) << settings();
    ASSERT_EQ(copy.queue("volume_down"), 0);
    frames(2);
    EXPECT_TRUE(settings_come_to_have("volume = \"50\"")) << settings();
    EXPECT_EQ(volume_notes(),
              (std::vector<std::string>{"Velmora Volume: 50%", "Velmora Volume: 60%", "Velmora Volume: 50%"}));
    EXPECT_TRUE(take_calls().empty());

    // The menu's own hotkey passes while it is open: F10 opens a fresh main
    // page in the scene kept from before, F10 again closes it.
    tap(kF10);
    auto reopened = take_set();
    EXPECT_EQ(text_of(reopened[0]), "Velmora");
    EXPECT_EQ(text_of(reopened[2]), "1/11");
    EXPECT_EQ(store.scenes().size(), 1u);
    tap(kF10);
    auto closed = take_calls();
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].path, "root.zarvo_hide");

    // What the movie was sent, for the render replay.
    std::wstring path = dll_path(L"menu-replay.json");
    FILE* out = _wfopen(path.c_str(), L"wb");
    ASSERT_NE(out, nullptr);
    std::string json = "{\n  \"main\": " + json_args(main_shown) + ",\n  \"volume\": " + json_args(chosen) + "\n}\n";
    fwrite(json.data(), 1, json.size(), out);
    fclose(out);
}

// The track browser: typing filters the rows, Enter previews the chosen one.
TEST_F(Menu, BrowseTracksFiltersByTypedTextAndEnterPreviewsTheChosenTrack) {
    zarvo::testing::Tone tone;
    tone.seconds = 1.0;
    std::string wav = zarvo::testing::tone_wav(tone);
    for (wchar_t const* name : {L"Alpha Run.wav", L"Canal Chase.wav", L"Night Chase.wav", L"Sunrise.wav"})
        copy.write_game_file(std::wstring(L"mods\\zarvo-velmora\\tracks\\") + name, wav);
    start();
    game.press_key(kF10);
    frame();
    game.release_key(kF10);
    frame();
    load_scenes();
    frames(4);
    auto main = take_set();
    EXPECT_EQ(text_of(main[2]), "1/11");
    EXPECT_NE(text_of(main[3]).find("s\tBrowse Tracks\t4"), std::string::npos) << text_of(main[3]);

    for (int i = 0; i < 9; ++i) tap(kDown);
    auto downs = take_calls();
    ASSERT_FALSE(downs.empty());
    EXPECT_EQ(text_of(downs.back().args[2]), "10/11");
    tap(kEnter);
    auto all = take_set();
    EXPECT_EQ(text_of(all[0]), "Chase Tracks");
    EXPECT_EQ(text_of(all[1]), "");
    EXPECT_EQ(text_of(all[2]), "1/4");
    std::string all_rows = text_of(all[3]);
    for (char const* name : {"Alpha Run", "Canal Chase", "Night Chase", "Sunrise"})
        EXPECT_NE(all_rows.find(std::string("\t") + name + "\t"), std::string::npos) << all_rows;

    // "chase" typed key by key: only the two chase tracks are left.
    for (char c : std::string("CHASE")) tap(uint8_t(c));
    auto typed = take_calls();
    ASSERT_EQ(typed.size(), 5u);
    EXPECT_EQ(text_of(typed[0].args[1]), "c");
    auto filtered = typed.back().args;
    EXPECT_EQ(text_of(filtered[1]), "chase");
    EXPECT_EQ(text_of(filtered[2]), "1/2");
    std::string rows = text_of(filtered[3]);
    EXPECT_NE(rows.find("\tCanal Chase\t"), std::string::npos) << rows;
    EXPECT_NE(rows.find("\tNight Chase\t"), std::string::npos) << rows;
    EXPECT_EQ(rows.find("Alpha Run"), std::string::npos) << rows;
    EXPECT_EQ(rows.find("Sunrise"), std::string::npos) << rows;
    EXPECT_LT(rows.find("Canal Chase"), rows.find("Night Chase")) << rows;

    // Down to the second, Enter: that track is played as a test.
    tap(kDown);
    auto second = take_set();
    EXPECT_EQ(text_of(second[2]), "2/2");
    EXPECT_EQ(second[4], sim::MovieValue(int32_t(1)));
    std::vector<sim::MovieValue> browser_shown = second;
    tap(kEnter);
    std::string outcome;
    for (int i = 0; i < 200 && outcome.empty(); ++i) {
        for (auto const& line : copy.log_lines())
            if (line.find("velmora: playing ") != std::string::npos ||
                line.find("velmora: mciSendStringW failed") != std::string::npos)
                outcome = line;
        if (outcome.empty()) {
            frame();
            Sleep(10);  // the audio worker answers in real time; the chase timer tells it
        }
    }
    ASSERT_FALSE(outcome.empty());
    if (outcome.find("velmora: playing ") != std::string::npos)
        EXPECT_NE(outcome.find("velmora: playing \"Night Chase\" (vol=80%, tier=All, test=true)"), std::string::npos)
            << outcome;
    else
        EXPECT_NE(outcome.find("tracks\\Night Chase.wav"), std::string::npos) << outcome;
    std::printf("preview: %s\n", outcome.c_str());
    take_calls();

    // Backspace edits the search text: one letter fewer, the same two rows.
    tap(kBackspace);
    auto edited = take_set();
    EXPECT_EQ(text_of(edited[1]), "chas");
    EXPECT_NE(text_of(edited[3]).find("Night Chase"), std::string::npos);
    EXPECT_EQ(text_of(edited[3]).find("Sunrise"), std::string::npos);

    // The filtered browser, added to the render replay beside the main and volume pages.
    std::wstring path = dll_path(L"menu-replay.json");
    std::string json = read_text_file(path);
    size_t end = json.rfind("\n}");
    ASSERT_NE(end, std::string::npos) << "menu-replay.json is written by the test before this one";
    size_t old = json.find(",\n  \"browser\": ");
    if (old != std::string::npos) end = old;
    json = json.substr(0, end) + ",\n  \"browser\": " + json_args(browser_shown) + "\n}\n";
    FILE* out = _wfopen(path.c_str(), L"wb");
    ASSERT_NE(out, nullptr);
    fwrite(json.data(), 1, json.size(), out);
    fclose(out);
}

// toggle_chase_ost on the menu's F10: the log warns that both will run, and
// both do, on the press that opens the menu and on the one that closes it.
TEST_F(Menu, AnActionSharingTheMenusF10RunsWithItAsTheWarningSays) {
    copy.write_game_file(L"zarvo.toml", "[keys]\ntoggle_chase_ost = F10\n");
    start();
    auto lines = copy.log_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "config: `menu` and `toggle_chase_ost` share a hotkey; both will run"),
              lines.end());
    tap(kF10);
    load_scenes();
    frame();
    EXPECT_EQ(text_of(take_set()[0]), "Velmora");
    EXPECT_EQ(game.notifications(), std::vector<std::string>{"Velmora: OFF"});
    EXPECT_TRUE(settings_come_to_have("enabled = \"false\"")) << settings();
    tap(kF10);
    EXPECT_EQ(take_calls().back().path, "root.zarvo_hide");
    EXPECT_EQ(game.notifications(), (std::vector<std::string>{"Velmora: OFF", "Velmora: ON"}));
    EXPECT_TRUE(settings_come_to_have("enabled = \"true\"")) << settings();
}

}  // namespace
