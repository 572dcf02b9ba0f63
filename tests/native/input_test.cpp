// Keyboard and gamepad snapshots against fake system modules.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/mman.h>

#include <set>

#include "bus/region.h"
#include "keys/key_names.h"
#include "link/link.h"
#include "menu/menu.h"
#include "movie_store.h"
#include "runtime/frame_tick.h"
#include "scene_cleanup.h"
#include "shared/frame_input.h"
#include "simulated_game.h"
#include "testing/native_host/fake_audio_windows.h"
#include "testing/native_host/fake_host.h"
#include "testing/native_host/fake_loader.h"
#include "testing/native_host/fake_module.h"
#include "testing/native_host/fake_system_modules.h"
#include "testing/native_host/runtime_actions.h"
#include "win32/game_imports.h"
#include "win32/focus_watch.h"
#include "win32/input.h"
#include "win32/system_functions.h"
#include "win32/thread_functions.h"

using namespace zarvo;
using zarvo::testing::FakeLoader;
using zarvo::testing::FakeModule;

namespace {

// The tests fill this by position: connected, buttons, left x, left y, left trigger, right
// trigger. Reordering the fields would silently change their meaning there.
struct Pad {
    bool connected = false;
    u16 buttons = 0;
    i16 left_x = 0, left_y = 0;
    u8 left_trigger = 0, right_trigger = 0;
};

// What the fake Windows reports.
struct World {
    // The fakes are plain functions with no object of their own, so all they report or record has
    // to live in this one global.
    bool focused = true;
    std::array<bool, 256> down{};
    std::vector<i32> asked;
    std::array<Pad, 4> pads{};
    int xinput_loads = 0;
    int pad_reads = 0;
} g_world;

u32 ZARVO_WINAPI fake_process_id() { return 100; }
Handle ZARVO_WINAPI fake_foreground() { return reinterpret_cast<Handle>(0x1234); }
// The threads that asked whose the foreground window is, in order.
std::mutex g_askers_mutex;
std::vector<std::thread::id> g_askers;
std::atomic<bool> g_focused_for_watcher{true};

u32 ZARVO_WINAPI fake_window_process(Handle, u32* process) {
    {
        std::lock_guard lock(g_askers_mutex);
        g_askers.push_back(std::this_thread::get_id());
    }
    *process = g_world.focused && g_focused_for_watcher.load() ? 100 : 200;
    return 1;
}
i16 ZARVO_WINAPI fake_async_key_state(i32 code) {
    g_world.asked.push_back(code);
    return g_world.down[code & 0xFF] ? i16(-32768) : i16(0);
}
u32 ZARVO_WINAPI fake_xinput_get_state(u32 index, u8* state) {
    ++g_world.pad_reads;
    Pad const& p = g_world.pads[index];
    if (!p.connected) return 1167;  // ERROR_DEVICE_NOT_CONNECTED
    memcpy(state + 4, &p.buttons, 2);
    state[6] = p.left_trigger;
    state[7] = p.right_trigger;
    memcpy(state + 8, &p.left_x, 2);
    memcpy(state + 10, &p.left_y, 2);
    return 0;
}
class Input : public ::testing::Test {
protected:
    void SetUp() override {
        zarvo::testing::FakeHost::install();
        g_world = World{};
        loader.add(u"XInput1_4.dll", xinput.base());
    }
    static void const* f(auto fn) { return reinterpret_cast<void const*>(fn); }
    FakeLoader loader;
    zarvo::testing::FakeSystemModules system{
        loader, {f(fake_process_id), f(fake_async_key_state), f(fake_foreground), f(fake_window_process)}};
    FakeModule xinput{{{"XInputGetState", f(fake_xinput_get_state)}}};
};

TEST_F(Input, TheFocusedKeyboardIsAskedForCodes8To254Only) {
    g_world.down[0x74] = true;  // F5
    g_world.down[0x05] = true;  // never asked
    KeySnapshot snapshot = key_snapshot();
    EXPECT_EQ(snapshot.keys[0x74], 0x80);
    EXPECT_EQ(snapshot.keys[0x05], 0);
    // Codes 8 to 254 inclusive are 254 - 8 + 1 = 247, which leaves room for one question per code.
    ASSERT_EQ(g_world.asked.size(), 247u);
    EXPECT_EQ(g_world.asked.front(), 8);
    EXPECT_EQ(g_world.asked.back(), 254);
}

TEST_F(Input, InTheBackgroundTheGamesOwnStateCounts) {
    g_world.focused = false;
    g_world.down[0x74] = true;  // held in another program
    EXPECT_FALSE(game_has_focus());
    KeySnapshot snapshot = key_snapshot();  // no game base here: nothing is down
    EXPECT_EQ(snapshot.keys[0x74], 0);
    // GetAsyncKeyState reports keys whichever program has the focus, so asking it here would pass
    // on a key meant for another window.
    EXPECT_TRUE(g_world.asked.empty());
    PadState pad = read_pad(0);
    EXPECT_FALSE(pad.connected);
}

TEST_F(Input, TheGamesStateIsTheHalfItsSerialSelects) {
    std::array<u8, 512> halves{};
    halves[0x41] = 0x80;        // first half: A down
    halves[256 + 0x42] = 0x81;  // second half: B down, copied unchanged
    // The lowest bit of the serial picks the half: 6 is even and selects the first, 7 is odd and
    // selects the second, 256 bytes further on.
    for (u32 serial : {u32(6), u32(7)}) {
        KeySnapshot s = game_key_state(halves.data(), &serial);
        EXPECT_EQ(s.keys[0x41], serial == 6 ? 0x80 : 0);
        EXPECT_EQ(s.keys[0x42], serial == 6 ? 0 : 0x81);
    }
}

// At any address, every byte of the selected half and nothing of the other.
TEST_F(Input, EveryByteOfTheSelectedHalfAtAnyAlignment) {
    // The 8 spare bytes make room for the largest shift: 7 + 512 = 519 of 520.
    alignas(8) std::array<u8, 512 + 8> buffer{};
    // Shift 0 keeps the 8-byte alignment, 4 keeps only a 4-byte one, and 1 and 7 have none, so a
    // copy in wide steps is tried from each kind of start.
    for (usize shift : {0u, 1u, 4u, 7u}) {
        u8* halves = buffer.data() + shift;
        // As 7 is odd, 256 bytes in a row are all different, so a byte that lands on the wrong key
        // is noticed.
        for (usize i = 0; i < 512; ++i) halves[i] = static_cast<u8>(i * 7 + 3 + shift);
        for (u32 serial : {u32(2), u32(9)}) {
            KeySnapshot s = game_key_state(halves, &serial);
            usize from = serial & 1 ? 256 : 0;
            for (usize k = 0; k < 256; ++k)
                ASSERT_EQ(s.keys[k], halves[from + k]) << "shift " << shift << ", serial " << serial << ", key " << k;
        }
    }
}

TEST_F(Input, AFrameReadsThePadsOnceAtTheirFirstUse) {
    g_world.down[0xA1] = true;  // right Shift
    g_world.pads[1] = {true, 0x1000, 0, 0, 0, 0};
    // The keys are read at once, the pads only when pad() is first called. A frame in which
    // nothing asks for a pad therefore makes no XInput calls.
    FrameInput input = FrameInput::read(0);
    EXPECT_TRUE(input.modifiers().shift);
    EXPECT_FALSE(input.modifiers().ctrl);
    EXPECT_EQ(g_world.pad_reads, 0);  // no step asked yet
    EXPECT_EQ(input.pad().buttons, 0x1000);
    // One read for each of the four slots, connected or not.
    EXPECT_EQ(g_world.pad_reads, 4);
    g_world.pads[1].buttons = 0x2000;  // later in the same frame: the frame's state stands
    EXPECT_EQ(input.pad().buttons, 0x1000);
    EXPECT_EQ(g_world.pad_reads, 4);

    // A pad handed in counts as already read: pad 1 is still connected in the fake, but the system
    // is not asked and the count stays at 4.
    FrameInput given(KeySnapshot{}, PadState{}, 0);
    EXPECT_FALSE(given.pad().connected);
    EXPECT_EQ(g_world.pad_reads, 4);
}

TEST_F(Input, PadsMergeButtonsTriggersAndTheFarthestStick) {
    g_world.pads[0] = {true, 0x1000, 10000, 5000, 10, 200};
    g_world.pads[2] = {true, 0x0200, -20000, -5000, 90, 20};
    // Buttons are combined, 0x1000 | 0x0200 = 0x1200, and each trigger takes its larger value. The
    // stick is merged per axis, so x can come from one pad and y from another.
    PadState pad = read_pad(0);
    EXPECT_TRUE(pad.connected);
    EXPECT_EQ(pad.buttons, 0x1200);
    EXPECT_EQ(pad.left_x, -20000);
    EXPECT_EQ(pad.left_y, 5000);  // a tie keeps the first pad's value
    EXPECT_EQ(pad.left_trigger, 90);
    EXPECT_EQ(pad.right_trigger, 200);
    EXPECT_TRUE(pad_button_down(pad, 2));   // D-pad left by the stick
    EXPECT_FALSE(pad_button_down(pad, 3));
    EXPECT_TRUE(pad_button_down(pad, 4));   // A
    EXPECT_TRUE(pad_button_down(pad, 9));   // right shoulder
    EXPECT_FALSE(pad_button_down(pad, 14));
}

TEST_F(Input, TheStickFarthestFromCentreWinsOnlyWhenStrictlyFarther) {
    // Pad 0 has x = first, y = second; pad 1 the other way round.
    struct Case {
        // The distance from centre has to be compared in more than 16 bits: -32768 is 32768 away,
        // which an i16 cannot hold. In the first row that beats 32767 by one.
        i16 first, second, x, y;
    } const cases[] = {
        {32767, -32768, -32768, -32768},  // full deflection left is one step farther
        {-32768, 32767, -32768, -32768},
        {-32767, 32767, -32767, 32767},  // ties keep pad 0
        {5000, -5000, 5000, -5000},
        {0, -1, -1, -1},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.first << " / " << c.second);
        g_world.pads[0] = {true, 0, c.first, c.second, 0, 0};
        // With the values swapped, x tests a pair in one order of pads and y tests it in the
        // other.
        g_world.pads[1] = {true, 0, c.second, c.first, 0, 0};
        PadState pad = read_pad(0);
        EXPECT_EQ(pad.left_x, c.x);
        EXPECT_EQ(pad.left_y, c.y);
    }
}

TEST_F(Input, StickDirectionsCountOnlyBeyond16000) {
    struct Case {
        i16 x, y;
        std::array<bool, 4> down;  // up, down, left, right
    };
    // Positive y is up and negative x is left. Exactly 16000 does not count yet; 16001 does.
    Case cases[] = {{0, 16000, {false, false, false, false}},
                    {0, 16001, {true, false, false, false}},
                    {0, -16001, {false, true, false, false}},
                    {-16001, 0, {false, false, true, false}},
                    {16001, 0, {false, false, false, true}}};
    for (auto const& c : cases) {
        // No buttons are set, so a direction found here can only come from the stick.
        PadState pad;
        pad.left_x = c.x;
        pad.left_y = c.y;
        for (u32 b = 0; b < 4; ++b) EXPECT_EQ(pad_button_down(pad, b), c.down[b]) << c.x << "," << c.y << " " << b;
    }
}

TEST_F(Input, NoPadAnsweringMeansDisconnected) {
    PadState pad = read_pad(0);
    EXPECT_FALSE(pad.connected);
    EXPECT_EQ(pad.buttons, 0);
}

// The pad buttons another mod shares through the bus region count for 250 ms.
TEST_F(Input, SharedPadButtonsCountFor250Ms) {
    // No pad is connected in the fake, so a connected result below can come only from the shared
    // buttons.
    zarvo::sim::SimulatedGame game;
    game.install(ZARVO_LINK);
    mark_link_active();
    // Reserved through the game's VirtualAlloc cell, as the bus does, so
    // that its VirtualQueryEx knows the region.
    using VirtualAllocFn = void*(ZARVO_WINAPI*)(void*, usize, u32, u32);
    auto virtual_alloc = game_imports::virtual_alloc().as<VirtualAllocFn>();
    ASSERT_NE(virtual_alloc, nullptr);
    // The reader looks for the region at fixed addresses, so a block placed elsewhere would go
    // unnoticed. 0x3000 reserves and commits in one call, and 0x04 makes the pages readable and
    // writable.
    void* region = virtual_alloc(reinterpret_cast<void*>(kBusAddresses[0]), kBusSize, 0x3000, 0x04);
    ASSERT_EQ(region, reinterpret_cast<void*>(kBusAddresses[0]));
    auto* bytes = static_cast<u8*>(region);
    *reinterpret_cast<u64*>(bytes + bus_layout::kMagic) = kBusMagic;
    *reinterpret_cast<u32*>(bytes + bus_layout::kVersion) = kBusVersion;
    *reinterpret_cast<u32*>(bytes + bus_layout::kReady) = 1;
    // Time and buttons share one 64-bit value, the time above the low 16 bits, so a single write
    // changes both: 10000 and 0x1000 give 10000 * 65536 + 4096 = 655364096.
    auto share = [&](u64 written_ms, u16 mask) {
        *reinterpret_cast<u64*>(bytes + bus_layout::kSharedPad) = (written_ms << 16) | mask;
    };
    struct Case {
        u64 written, now;
        u16 mask;
        bool counted;
    };
    // An age of exactly 250 ms still counts, 251 does not. A time 50 ms ahead of now is not taken
    // as fresh, and a recent entry with no buttons does not make the pad connected.
    Case cases[] = {{10'000, 10'250, 0x1000, true},
                    {10'000, 10'251, 0x1000, false},
                    {10'300, 10'250, 0x1000, false},  // written in the future
                    {10'000, 10'100, 0, false}};
    for (auto const& c : cases) {
        share(c.written, c.mask);
        PadState pad = read_pad(c.now);
        EXPECT_EQ(pad.connected, c.counted) << c.now;
        EXPECT_EQ(pad_button_down(pad, 4), c.counted) << c.now;
    }
}

// --- What a frame asks the focused keyboard for ------------------------------

// A menu of one page of two rows; nothing else.
struct PlainProvider {
    ErrorOr<MenuPage> root_page(ModContext&) {
        MenuPage page;
        page.title = String("Page");
        page.items.push(MenuItem{String("a"), String(), String(), kButton});
        page.items.push(MenuItem{String("b"), String(), String(), kButton});
        return page;
    }
    ErrorOr<void> on_event(ModContext&, Vector<MenuPage>&, MenuEvent const&) { return {}; }
    void on_closed(ModContext&) {}
    void refresh(ModContext&, Vector<MenuPage>&) {}
};

// The runtime's frames with the game in front, the game's UI up for menus.
class FocusedFrames : public Input {
protected:
    void SetUp() override {
        Input::SetUp();
        game.install(ZARVO_LINK);
        mark_link_active();
        runtime.home_thread = zarvo::testing::FakeHost::get().thread_id;
    }
    void TearDown() override { zarvo::testing::retire_scenes_of(runtime); }

    usize add(char const* name, std::vector<KeyBinding> const& bindings) {
        usize index = runtime.actions.size();
        return zarvo::testing::add_action(runtime, name, ActionHandler::from([this, index](ModContext&) -> ErrorOr<void> {
                                              ran.push_back(index);
                                              return {};
                                          }),
                                          bindings);
    }
    Menu& add_menu() {
        Menu& menu = runtime.menus.emplace();
        menu.open_action = add("menu", {{false, false, false, key("F10")}});
        menu.provider = MenuProvider::from(PlainProvider{});
        return menu;
    }
    static u8 key(char const* name) { return find_key(StringView::from_c_string(name)).value(); }

    // One frame with exactly these codes down; the codes it asked for.
    std::multiset<i32> frame(std::initializer_list<u8> down) {
        g_world.down = {};
        for (u8 code : down) g_world.down[code] = true;
        g_world.asked.clear();
        frame_tick(runtime, now += 16);
        return {g_world.asked.begin(), g_world.asked.end()};
    }

    // Installed first, at construction: the simulated game takes its import
    // cells from the host as it is built.
    zarvo::testing::FakeHost* host = &zarvo::testing::FakeHost::install();
    sim::SimulatedGame game;
    sim::MovieStore store{game};
    Runtime runtime;
    std::vector<usize> ran;
    u64 now = 1000;
};

constexpr u8 kF5 = 0x74, kF10 = 0x79, kCtrl = 0x11, kLCtrl = 0xA2, kRCtrl = 0xA3, kShift = 0x10, kLShift = 0xA0,
             kRShift = 0xA1, kAlt = 0x12, kLAlt = 0xA4, kRAlt = 0xA5, kUp = 0x26;

// Each key is asked for at most once per frame, and only when something
// reads it: the bound keys, the modifiers only once a bound key is down.
TEST_F(FocusedFrames, AnIdleFrameAsksOnlyForTheBoundKeysAndTheModifiersOfAKeyThatIsDown) {
    add("plain", {{false, false, false, key("F10")}});
    add("with_ctrl", {{true, false, false, key("F5")}});
    struct Case {
        char const* what;
        std::initializer_list<u8> down;
        std::multiset<i32> asked;
        std::vector<usize> ran;  // this frame's action runs
    };
    Case const cases[] = {
        {"nothing down", {}, {kF10, kF5}, {}},
        {"F5 without Ctrl", {kF5}, {kF10, kF5, kCtrl, kLCtrl, kRCtrl, kShift, kLShift, kRShift, kAlt, kLAlt, kRAlt}, {}},
        {"nothing down again", {}, {kF10, kF5}, {}},
        // The left Ctrl answers for Ctrl: the right one is not asked.
        {"left Ctrl + F5", {kLCtrl, kF5}, {kF10, kF5, kCtrl, kLCtrl, kShift, kLShift, kRShift, kAlt, kLAlt, kRAlt}, {1}},
        {"still held", {kLCtrl, kF5}, {kF10, kF5, kCtrl, kLCtrl, kShift, kLShift, kRShift, kAlt, kLAlt, kRAlt}, {}},
        {"released", {kLCtrl}, {kF10, kF5}, {}},
        // Once the modifiers are known, a binding with others needs no key.
        {"F10 after the bounce window", {kF10}, {kF10, kCtrl, kLCtrl, kRCtrl, kShift, kLShift, kRShift, kAlt, kLAlt, kRAlt}, {0}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        now += 60;  // past the 50 ms bounce window
        ran.clear();
        EXPECT_EQ(frame(c.down), c.asked);
        EXPECT_EQ(ran, c.ran);
    }
}

// An open menu reads every key of the key table (all codes while nothing
// is held), each once a frame.
TEST_F(FocusedFrames, WhileAMenuIsOpenEveryKeyOfTheTableIsAskedOnce) {
    Menu& menu = add_menu();
    std::multiset<i32> table{kCtrl, kLCtrl, kRCtrl, kShift, kLShift, kRShift, kAlt, kLAlt, kRAlt};
    for (u8 k = 0; k < kKeyCount; ++k)
        if (k != kShiftKey && k != kCtrlKey && k != kAltKey) table.insert(key_code(k));
    std::multiset<i32> all;
    for (i32 code = 8; code <= 254; ++code) all.insert(code);
    EXPECT_EQ(frame({}), (std::multiset<i32>{kF10}));
    frame({kF10});
    ASSERT_TRUE(menu.is_open());
    EXPECT_EQ(frame({kF10}), table);  // F10 still held
    EXPECT_EQ(frame({}), table);      // its release
    EXPECT_EQ(frame({}), all);        // nothing held: is anything down at all?
    now += 60;
    EXPECT_EQ(frame({kUp}), all);
    EXPECT_EQ(frame({kUp}), table);
    EXPECT_EQ(menu.pages.last().cursor, 1u);  // Up wrapped from the first row to the last
    now += 400;
    frame({kF10});
    ASSERT_FALSE(menu.is_open());
    now += 400;
    EXPECT_EQ(frame({}), (std::multiset<i32>{kF10}));
}

// A key held when the menu opens was asked for then: it is held, not a
// press on the open menu.
TEST_F(FocusedFrames, AKeyHeldWhileTheMenuOpensIsNoPressOnIt) {
    Menu& menu = add_menu();
    frame({kF10, kUp});
    ASSERT_TRUE(menu.is_open());
    frame({kUp});
    EXPECT_EQ(menu.pages.last().cursor, 0u);
    frame({});
    now += 60;  // past the bounce window
    frame({kUp});
    EXPECT_EQ(menu.pages.last().cursor, 1u);
}

TEST_F(FocusedFrames, TheFullSnapshotAndTheFramesReadsAgree) {
    g_world.down[kLShift] = true;
    g_world.down[kF5] = true;
    FrameInput input = FrameInput::read(0);
    EXPECT_TRUE(input.down(kF5));
    EXPECT_FALSE(input.down(kF10));
    g_world.down[kF10] = true;  // later in the frame: what was read stands
    EXPECT_FALSE(input.down(kF10));
    EXPECT_TRUE(input.modifiers().shift);
    KeySnapshot const& keys = input.keys();
    EXPECT_EQ(keys.keys[kF5], 0x80);
    EXPECT_EQ(keys.keys[kF10], 0);
    EXPECT_EQ(keys.keys[kLShift], 0x80);
    std::multiset<i32> asked(g_world.asked.begin(), g_world.asked.end());
    for (i32 code = 0; code < 256; ++code) EXPECT_EQ(asked.count(code), code >= 8 && code <= 254 ? 1u : 0u) << code;
}

// With thread functions the frame reads the watcher's last answer and asks
// Windows nothing itself; the watcher ends at unload, and from then on the
// caller asks again.
TEST_F(Input, AWatcherThreadAsksForTheFocusOffTheFrame) {
    // Taken from this loader before the fake threads' world brings its own.
    ASSERT_NE(system_functions(), nullptr);
    zarvo::testing::FakeAudioWindows threads_world;
    ThreadFunctions threads = zarvo::testing::FakeAudioWindows::thread_functions();
    use_thread_functions(&threads);
    auto asked_here = [] {
        std::lock_guard lock(g_askers_mutex);
        bool here = std::count(g_askers.begin(), g_askers.end(), std::this_thread::get_id()) != 0;
        g_askers.clear();
        return here;
    };
    EXPECT_TRUE(game_has_focus());  // the first caller asks once and starts the watcher
    EXPECT_TRUE(asked_here());
    g_focused_for_watcher = false;
    bool seen = false;
    for (int i = 0; i < 1000 && !seen; ++i) {
        seen = !game_has_focus();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(seen);
    for (int i = 0; i < 100; ++i) game_has_focus();
    EXPECT_FALSE(asked_here());
    EXPECT_TRUE(end_focus_watch());
    ASSERT_NE(threads_world.thread(1), nullptr);
    EXPECT_EQ(threads_world.thread(1)->exit_code, 0u);  // out of the module before the answer
    g_focused_for_watcher = true;
    asked_here();
    EXPECT_TRUE(game_has_focus());
    EXPECT_TRUE(asked_here());
    use_thread_functions(nullptr);
    threads_world.end();
}

}  // namespace
