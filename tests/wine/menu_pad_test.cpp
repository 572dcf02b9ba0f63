// The real DLL's menu driven by a pad under Wine: a stand-in xinput1_4.dll
// (testing/win_host/xinput_standin.cpp), loaded by full path before the
// first hook call, is found among the loaded modules by its base name. Pads
// are read only while the game has focus, so the test takes the foreground
// with a window of its own once F10 (from the game's key state) has opened
// the menu.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "game_window.h"
#include "module_fixture.h"
#include "menu_calls.h"
#include "movie_store.h"
#include "simulated_game.h"

using namespace zarvo;
using namespace zarvo::wine_tests;

namespace {

constexpr uint8_t kF10 = 0x79;
constexpr WORD kPadUp = 0x0001, kPadDown = 0x0002, kPadA = 0x1000, kPadB = 0x2000;
constexpr int kFrameMs = 16;

using SetPadFn = void(WINAPI*)(DWORD pad, WORD buttons, SHORT lx, SHORT ly, BOOL connected);

HMODULE load_standin() { return load_native_standin(L"xinput1_4", dll_path(L"xinput_standin\\xinput1_4.dll")); }

class MenuPad : public ::testing::Test {
protected:
    MenuPad() {
        game.install(*copy.link());
        xinput = load_standin();
        if (xinput != nullptr) set_pad = reinterpret_cast<SetPadFn>(GetProcAddress(xinput, "standin_set_pad"));
    }
    ~MenuPad() override {
        if (window != nullptr) DestroyWindow(window);
        if (xinput != nullptr) FreeLibrary(xinput);
    }

    void SetUp() override {
        ASSERT_NE(set_pad, nullptr) << "the stand-in xinput1_4.dll did not load";
        set_pad(0, 0, 0, 0, FALSE);
    }
    void TearDown() override {
        if (set_pad != nullptr) set_pad(0, 0, 0, 0, FALSE);
        EXPECT_EQ(copy.unload(), 0);
        EXPECT_TRUE(game.violations().empty()) << game.violations().front();
    }

    void frame(int step_ms = kFrameMs) { copy.frame(step_ms); }
    void frames(int n) { copy.frames(n, kFrameMs); }
    void pad(WORD buttons, SHORT lx = 0, SHORT ly = 0) { set_pad(0, buttons, lx, ly, TRUE); }
    // Pressed for one frame, then released for longer than the 50 ms bounce window.
    void tap(WORD button) {
        pad(button);
        frame();
        pad(0);
        frames(4);
    }
    std::vector<sim::RootCall> take_calls() { return take_root_calls(store); }
    std::vector<sim::MovieValue> take_set() {
        auto args = take_one_set(store);
        args.resize(6);
        return args;
    }
    // The counter of the one zarvo_set since the last take.
    std::string take_counter() { return text_of(take_set()[2]); }

    // A visible window of ours, brought to the foreground.
    bool take_focus() {
        window = zarvo::win_host::show_game_window(L"zarvo_pad_test");
        // The module's focus watcher looks every 10 ms.
        Sleep(30);
        return window != nullptr && zarvo::win_host::process_has_foreground();
    }

    ModuleCopy copy;
    sim::SimulatedGame game;
    sim::MovieStore store{game};
    HMODULE xinput = nullptr;
    SetPadFn set_pad = nullptr;
    HWND window = nullptr;
};

TEST_F(MenuPad, DpadAndLeftStickNavigateWithRepeatsAAcceptsBGoesBack) {
    frames(3);
    game.spawn_player();
    frames(3);
    game.press_key(kF10);
    frame();
    game.release_key(kF10);
    frame();
    for (auto const& scene : store.scenes()) store.set_loaded(scene.id);
    frame();
    auto main = take_set();
    ASSERT_EQ(text_of(main[0]), "Velmora");
    EXPECT_EQ(text_of(main[2]), "1/11");

    // Pads are read only while the game has focus.
    if (!take_focus())
        GTEST_SKIP() << "no window of ours in the foreground (headless Wine without Graphics = null): pads unread";
    frames(2);
    EXPECT_TRUE(take_calls().empty());

    // A disconnected pad's buttons count for nothing.
    set_pad(0, kPadDown, 0, 0, FALSE);
    frames(30);
    EXPECT_TRUE(take_calls().empty());
    set_pad(0, 0, 0, 0, FALSE);
    frames(4);

    // D-pad down held: a step at once, the first repeat at 350 ms, then every 90 ms.
    pad(kPadDown);
    frame(349);
    EXPECT_EQ(take_counter(), "2/11");
    frame(1);  // 349 ms
    EXPECT_TRUE(take_calls().empty());
    frame(89);  // 350 ms
    EXPECT_EQ(take_counter(), "3/11");
    frame(1);  // 439 ms
    EXPECT_TRUE(take_calls().empty());
    frame(90);  // 440 ms
    EXPECT_EQ(take_counter(), "4/11");
    frame();  // 530 ms
    auto fifth = take_set();
    EXPECT_EQ(text_of(fifth[2]), "5/11");
    EXPECT_EQ(fifth[4], sim::MovieValue(int32_t(4)));
    pad(0);
    frames(4);
    EXPECT_TRUE(take_calls().empty());

    // The left stick: up only past the push threshold, repeating the same way.
    pad(0, 0, 16000);
    frames(30);
    EXPECT_TRUE(take_calls().empty());
    pad(0, 0, 20000);
    frame(349);
    EXPECT_EQ(take_counter(), "4/11");
    frame(1);
    EXPECT_TRUE(take_calls().empty());
    frame(90);  // 350 ms
    auto stick = take_set();
    EXPECT_EQ(text_of(stick[2]), "3/11");
    EXPECT_EQ(stick[4], sim::MovieValue(int32_t(2)));
    pad(0);
    frames(4);
    EXPECT_TRUE(take_calls().empty());
    // Stick down, one step.
    pad(0, 0, -20000);
    frame();
    pad(0);
    frames(4);
    EXPECT_EQ(take_counter(), "4/11");

    // D-pad down once more to Volume, A opens its page, B goes back.
    tap(kPadDown);
    EXPECT_EQ(take_counter(), "5/11");
    tap(kPadA);
    auto volume = take_set();
    EXPECT_EQ(text_of(volume[0]), "Chase Volume");
    EXPECT_EQ(text_of(volume[2]), "6/8");  // on the current value, 80%
    EXPECT_EQ(volume[4], sim::MovieValue(int32_t(5)));
    tap(kPadDown);
    EXPECT_EQ(take_counter(), "7/8");
    tap(kPadUp);
    EXPECT_EQ(take_counter(), "6/8");
    tap(kPadB);
    auto back = take_set();
    EXPECT_EQ(text_of(back[0]), "Velmora");
    EXPECT_EQ(text_of(back[2]), "5/11");
    EXPECT_EQ(back[4], sim::MovieValue(int32_t(4)));
    EXPECT_NE(text_of(back[3]).find("s\tVolume\t80%"), std::string::npos) << text_of(back[3]);
}

}  // namespace
