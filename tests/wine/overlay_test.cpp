// The store, text prompts and images of a test mod (testing/test_mods/
// overlay_mod.cpp) on the real framework under Wine, in the simulated game:
// store.txt read and written across two copies of the module, prompts
// typed through the game's key state and answered each way, pictures sent
// to the movie once per change. The image texts are written beside this
// program as images-replay.json for the render replay
// (assets/render/images_replay_test.mjs).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "game_folder.h"
#include "menu_calls.h"
#include "module_fixture.h"
#include "movie_store.h"
#include "simulated_game.h"

using namespace zarvo;
using namespace zarvo::wine_tests;

namespace {

constexpr uint8_t kF5 = 0x74, kF6 = 0x75, kF7 = 0x76, kF8 = 0x77, kF9 = 0x78;
constexpr uint8_t kEnter = 0x0D, kEscape = 0x1B, kDown = 0x28, kBackspace = 0x08;
constexpr int kFrameMs = 16;
std::wstring const kStore = L"mods\\zarvo-overlay\\store.txt";

std::string text_of(sim::MovieValue const& value) {
    auto const* s = std::get_if<std::string>(&value);
    return s ? *s : "(not a string: " + sim::describe(value) + ")";
}

class Overlay : public ::testing::Test {
protected:
    Overlay() : copy({}, Route::Mapped, L"zarvo_test_overlay.dll") { game.install(*copy.link()); }

    void TearDown() override { EXPECT_TRUE(game.violations().empty()) << game.violations().front(); }

    void frame(ModuleCopy& module, int step_ms = kFrameMs) {
        module.call_hook();
        module.host().advance_micros(int64_t(step_ms) * 1000);
    }
    void frame(int step_ms = kFrameMs) { frame(copy, step_ms); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    void tap(uint8_t vk) {
        game.press_key(vk);
        frame();
        game.release_key(vk);
        frames(4);  // past the 50 ms bounce window
    }
    void type(std::string const& letters) {
        for (char c : letters) tap(uint8_t(c - 'a' + 'A'));
    }
    void start(ModuleCopy& module) {
        for (int i = 0; i < 3; ++i) frame(module);
        game.spawn_player();
        for (int i = 0; i < 3; ++i) frame(module);
    }
    void make_mod_folder() const {
        for (wchar_t const* folder : {L"mods", L"mods\\zarvo-overlay"})
            CreateDirectoryW((copy.game_folder() + folder).c_str(), nullptr);
    }
    bool logged(std::string const& line, ModuleCopy const& module) const {
        auto lines = module.log_lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    bool logged(std::string const& line) const { return logged(line, copy); }
    size_t count_logged(std::string const& line) const {
        auto lines = copy.log_lines();
        return size_t(std::count(lines.begin(), lines.end(), line));
    }
    // A save is written off the frame: the file is read again until it is
    // `text`, for at most 5 s; what it is then.
    std::string store_file_when(std::string const& text) const {
        for (int i = 0; i < 500 && copy.game_file(kStore) != text; ++i) Sleep(10);
        return copy.game_file(kStore);
    }
    // Still `text` after `ms` of real time: no save landed late.
    bool store_file_stays(std::string const& text, int ms) const {
        for (int i = 0; i < ms / 10; ++i, Sleep(10))
            if (copy.game_file(kStore) != text) return false;
        return copy.game_file(kStore) == text;
    }
    void load_scenes() {
        for (auto const& scene : store.scenes()) store.set_loaded(scene.id);
    }
    std::vector<sim::RootCall> take_calls() { return take_root_calls(store); }

    ModuleCopy copy;
    sim::SimulatedGame game;
    sim::MovieStore store{game};
};

TEST_F(Overlay, TheStoreSurvivesIntoTheNextCopyOfTheModule) {
    make_mod_folder();
    // Written by another editor: CR LF line ends, two lines it cannot read.
    copy.write_game_file(kStore, "# Zarvo store 1\r\ncount\t2\r\nno tab here\r\nname\tA\\tB\r\nbad\t\\x\r\n");
    start(copy);
    EXPECT_TRUE(logged("store: 2 unreadable line(s) in store.txt ignored")) << copy.game_file(L"zarvo.log");
    EXPECT_TRUE(logged("test mod: count 2, name A\tB"));

    // Two changes 300 ms apart: one write, a second after the later one.
    tap(kF5);
    frames(15);  // 320 ms
    tap(kF5);
    EXPECT_TRUE(logged("test mod: counted 4"));
    std::string const before = copy.game_file(kStore);
    copy.host().advance_micros(900'000);
    frame();
    EXPECT_TRUE(store_file_stays(before, 200));  // 980 ms after the change
    copy.host().advance_micros(100'000);
    frame();
    std::string const saved = "# Zarvo store 1\ncount\t4\nname\tA\\tB\n";
    EXPECT_EQ(store_file_when(saved), saved);
    EXPECT_EQ(copy.unload(), 0);

    // A new copy in the same game folder reads what the first one wrote.
    EXPECT_TRUE(MoveFileW((copy.game_folder() + L"zarvo.log").c_str(), (copy.game_folder() + L"first.log").c_str()));
    ModuleCopy reloaded({}, Route::Mapped, L"zarvo_test_overlay.dll");
    win_host::set_game_executable(copy.game_folder() + L"game.exe");
    game.install(*reloaded.link());
    start(reloaded);
    EXPECT_TRUE(logged("test mod: count 4, name A\tB", copy)) << copy.game_file(L"zarvo.log");
    EXPECT_FALSE(logged("store: 2 unreadable line(s) in store.txt ignored", copy));
    EXPECT_EQ(reloaded.unload(), 0);
    EXPECT_EQ(copy.game_file(kStore), saved);  // a change less than a second old is not written: none was made
}

TEST_F(Overlay, AFailedSaveIsLoggedAndTheNextChangeWritesEverything) {
    CreateDirectoryW((copy.game_folder() + L"mods").c_str(), nullptr);
    // A file where the mod's folder should be: the folder cannot be made.
    copy.write_game_file(L"mods\\zarvo-overlay", "in the way");
    start(copy);
    tap(kF5);
    tap(kF5);
    copy.host().advance_micros(1'000'000);
    frame();
    for (int i = 0; i < 500 && count_logged("store: file error: can't create the mod's folder") == 0; ++i) Sleep(10);
    frames(70);  // over a second more: not retried by itself
    EXPECT_EQ(count_logged("store: file error: can't create the mod's folder"), 1u) << copy.game_file(L"zarvo.log");

    DeleteFileW((copy.game_folder() + L"mods\\zarvo-overlay").c_str());
    tap(kF5);
    copy.host().advance_micros(1'000'000);
    frame();
    EXPECT_EQ(store_file_when("# Zarvo store 1\ncount\t3\n"), "# Zarvo store 1\ncount\t3\n");  // nothing was lost in memory
    EXPECT_EQ(count_logged("store: file error: can't create the mod's folder"), 1u);
    EXPECT_EQ(copy.unload(), 0);
}

TEST_F(Overlay, PromptsAreTypedThroughTheGamesKeysAndAnsweredEachWay) {
    make_mod_folder();
    start(copy);
    tap(kF6);
    ASSERT_EQ(store.scenes().size(), 1u);
    EXPECT_EQ(store.scenes()[0].movie, "zarvo_menu");
    load_scenes();
    frame();
    auto shown = take_one_set(store);
    ASSERT_EQ(shown.size(), 6u);
    EXPECT_EQ(text_of(shown[0]), "Your name");
    EXPECT_EQ(text_of(shown[1]), "Player");
    EXPECT_EQ(text_of(shown[3]), "a\tOK\tPlayer\na\tCancel\t");
    EXPECT_EQ(text_of(shown[5]), "Enter accepts");
    tap(kF5);  // another action's hotkey is swallowed while the prompt is up
    EXPECT_FALSE(logged("test mod: counted 1"));
    tap(kEnter);
    EXPECT_TRUE(logged("test mod: answer `Player`"));
    auto hidden = take_calls();
    ASSERT_FALSE(hidden.empty());
    EXPECT_EQ(hidden.back().path, "root.zarvo_hide");

    // Backspace six times, then three letters: the answer is what was typed.
    tap(kF6);
    for (int i = 0; i < 6; ++i) tap(kBackspace);
    type("ann");
    take_calls();
    tap(kEnter);
    EXPECT_TRUE(logged("test mod: answer `ann`")) << copy.game_file(L"zarvo.log");

    tap(kF6);  // starts from the stored name now
    frame();
    auto again = take_calls();
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(text_of(again.back().args[1]), "ann");
    tap(kEscape);
    EXPECT_EQ(count_logged("test mod: no answer"), 1u);
    tap(kF6);
    tap(kDown);
    tap(kEnter);
    EXPECT_EQ(count_logged("test mod: no answer"), 2u);

    copy.host().advance_micros(1'000'000);
    frame();
    EXPECT_EQ(store_file_when("# Zarvo store 1\nname\tann\n"), "# Zarvo store 1\nname\tann\n");
    // The bare menu opens only for prompts: F10 opens nothing.
    take_calls();
    tap(0x79);
    EXPECT_TRUE(take_calls().empty());
    EXPECT_EQ(copy.unload(), 0);
}

TEST_F(Overlay, PicturesReachTheMovieOncePerChange) {
    start(copy);
    frames(5);
    EXPECT_TRUE(store.scenes().empty());  // no images, no scene
    tap(kF7);
    ASSERT_EQ(store.scenes().size(), 1u);
    EXPECT_EQ(store.scenes()[0].movie, "zarvo_images_0");
    EXPECT_EQ(store.scenes()[0].id, 0x5A52564Fu + 256);
    EXPECT_TRUE(take_calls().empty());  // still loading
    load_scenes();
    frame();
    std::vector<std::string> sent;
    auto take_images = [&] {
        std::vector<std::string> texts;
        for (auto const& call : take_calls()) {
            EXPECT_EQ(call.path, "root.zarvo_images");
            texts.push_back(text_of(call.args.at(0)));
        }
        sent.insert(sent.end(), texts.begin(), texts.end());
        return texts;
    };
    using Texts = std::vector<std::string>;
    Texts const both{"badge.png\t1500\t100\t320\t180\nbar.png\t100\t900.5\t1720\t40.25"};
    EXPECT_EQ(take_images(), both);
    frames(10);
    tap(kF7);  // the same list again: nothing to send
    EXPECT_TRUE(take_images().empty());
    tap(kF8);
    EXPECT_EQ(take_images(), Texts{"bar.png\t100\t900.5\t1720\t40.25"});
    tap(kF9);
    frames(3);
    EXPECT_EQ(take_images(), Texts{""});
    tap(kF7);
    EXPECT_EQ(take_images(), both);
    EXPECT_EQ(copy.unload(), 0);
    EXPECT_EQ(take_images(), Texts{""});  // unloading takes the pictures off the screen
    EXPECT_FALSE(logged("images: the movie didn't take the update"));

    std::string json = "{\"images\": [";
    for (size_t i = 0; i < sent.size(); ++i) {
        json += i ? ", \"" : "\"";
        for (char c : sent[i]) json += c == '\t' ? std::string("\\t") : c == '\n' ? std::string("\\n") : std::string(1, c);
        json += "\"";
    }
    json += "]}\n";
    FILE* out = _wfopen(dll_path(L"images-replay.json").c_str(), L"wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(json.data(), 1, json.size(), out);
    std::fclose(out);
}

}  // namespace
