// Hot reloads of the shipped DLL under Wine while the menu is open and the
// music plays (real MCI into the Pulse null sink that testing/audio/
// with-pulse.sh records): each unload takes the menu off the screen, stops
// the sound and ends the audio worker; the next copy of the module, in the
// same game folder, plays and shows its menu again. zarvo_unload answers
// at once (its time is printed); the menu's scene stays hidden until the
// next copy takes it out of the store on the game's thread. After every
// cycle the process's threads and handles are back where they were before
// the first copy, and the module's live heap holds only what a copy hands
// on to the next; a last copy frees that and leaves nothing. Wine's own MCI keeps some handles and
// threads after its first use (and registry keys after every use), as does
// its XInput: a run of plain MCI commands and a pad read without the module
// settles that first and is reported apart.
//
// ZARVO_RELOAD_CYCLES sets the number of cycles (3 unless set; make soak
// runs 100).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "capture.h"
#include "game_folder.h"
#include "module_fixture.h"
#include "movie_store.h"
#include "process_counts.h"
#include "simulated_game.h"
#include "testing/audio/tone.h"

using namespace zarvo;
using namespace zarvo::wine_tests;
using win_host::ProcessCounts;

namespace {

constexpr uint8_t kF10 = 0x79;
constexpr double kToneHz = 330;
constexpr uint64_t kWindowsPerSecond = 10;
std::wstring const kTrack = L"mods\\zarvo-velmora\\tracks\\low\\chase.wav";

using MciSendStringFn = DWORD(WINAPI*)(wchar_t const*, wchar_t*, UINT, HWND);

int cycles_asked() {
    char const* text = std::getenv("ZARVO_RELOAD_CYCLES");
    int n = text != nullptr ? std::atoi(text) : 0;
    return n > 0 ? n : 3;
}

win_host::HostOptions real_clock() {
    win_host::HostOptions options;
    options.real_clock = true;
    return options;
}

// Threads of Wine's audio stack may take a moment to end after a close.
bool settles_to(ProcessCounts const& expected, ProcessCounts& now) {
    for (int i = 0; i < 50; ++i) {
        now = win_host::process_counts();
        if (now.threads <= expected.threads && now.handles <= expected.handles) return true;
        Sleep(40);
    }
    return false;
}

class Reload : public ::testing::Test {
protected:
    Reload() : folder_owner(real_clock()) {}

    void SetUp() override {
        char const* capture = std::getenv("ZARVO_PULSE_CAPTURE");
        ASSERT_NE(capture, nullptr) << "run through testing/audio/with-pulse.sh with ZARVO_PULSE_CAPTURE set";
        capture_ = std::make_unique<Capture>(windows_path_of(capture), std::vector<double>{kToneHz});
        for (wchar_t const* f : {L"mods", L"mods\\zarvo-velmora", L"mods\\zarvo-velmora\\tracks",
                                 L"mods\\zarvo-velmora\\tracks\\low"})
            CreateDirectoryW((folder() + f).c_str(), nullptr);
        zarvo::testing::Tone tone;
        tone.frequency = kToneHz;
        tone.seconds = 20;
        folder_owner.write_game_file(kTrack, zarvo::testing::tone_wav(tone));
        game.spawn_player();
        game.set_wanted_level(2);
    }

    std::wstring const& folder() const { return folder_owner.game_folder(); }
    std::vector<std::string> log_lines() const { return folder_owner.log_lines(); }
    bool logged(std::string const& line) const {
        auto lines = log_lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // Plain MCI on the same file, without the module: Wine's own first-use
    // threads and handles, and what each later use leaves.
    std::vector<ProcessCounts> bare_mci_runs(int runs) {
        std::vector<ProcessCounts> counts{win_host::process_counts()};
        // The menu reads the pads: Wine's XInput starts what it keeps for
        // good on its first use.
        using XInputGetStateFn = DWORD(WINAPI*)(DWORD, void*);
        auto get_state = reinterpret_cast<XInputGetStateFn>(
            reinterpret_cast<void*>(GetProcAddress(LoadLibraryW(L"xinput1_4.dll"), "XInputGetState")));
        unsigned char state[16];
        if (get_state != nullptr) get_state(0, state);
        // So does its user32, which the module asks for the focus and keys.
        using ForegroundFn = HWND(WINAPI*)();
        using KeyStateFn = SHORT(WINAPI*)(int);
        HMODULE user32 = LoadLibraryW(L"user32.dll");
        auto foreground = reinterpret_cast<ForegroundFn>(reinterpret_cast<void*>(GetProcAddress(user32, "GetForegroundWindow")));
        auto key_state = reinterpret_cast<KeyStateFn>(reinterpret_cast<void*>(GetProcAddress(user32, "GetAsyncKeyState")));
        if (foreground != nullptr) foreground();
        if (key_state != nullptr) key_state(VK_F10);
        // And the debugger output the host copies the module's lines to.
        OutputDebugStringA("reload: the host's first debugger line\n");
        HMODULE winmm = LoadLibraryW(L"winmm.dll");
        send_ = reinterpret_cast<MciSendStringFn>(GetProcAddress(winmm, "mciSendStringW"));
        if (send_ == nullptr) {
            ADD_FAILURE() << "no mciSendStringW";
            return counts;
        }
        open_ = L"open \"" + folder() + kTrack + L"\" type mpegvideo alias bare wait";
        for (int i = 0; i < runs; ++i) {
            // On a thread of its own each time, as the module's worker.
            HANDLE thread = CreateThread(nullptr, 0, &Reload::bare_run, this, 0, nullptr);
            WaitForSingleObject(thread, INFINITE);
            DWORD failures = 1;
            GetExitCodeThread(thread, &failures);
            CloseHandle(thread);
            EXPECT_EQ(failures, 0u) << "plain MCI failed";
            Sleep(300);
            counts.push_back(win_host::process_counts());
        }
        return counts;
    }
    // The module's own sequence of commands for one track, errors and all.
    static DWORD WINAPI bare_run(void* self) {
        auto& test = *static_cast<Reload*>(self);
        wchar_t answer[128] = {};
        auto send = [&](wchar_t const* command) { return test.send_(command, answer, 128, nullptr); };
        auto full_stop = [&] {
            send(L"stop bare wait");
            send(L"close bare wait");
            send(L"close all wait");
        };
        full_stop();
        DWORD failures = send(test.open_.c_str()) != 0;
        failures += send(L"setaudio bare volume to 800") != 0;
        failures += send(L"play bare") != 0;
        Sleep(300);
        failures += send(L"status bare mode") != 0;
        full_stop();
        return failures;
    }

    // One copy: starts, plays, opens its menu; the unload takes all of it
    // away. Afterwards the process holds at most `expected`.
    void cycle(int n, ProcessCounts const& expected) {
        SCOPED_TRACE("cycle " + std::to_string(n));
        auto copy = std::make_unique<ModuleCopy>(real_clock());
        win_host::set_game_executable(folder() + L"game.exe");
        win_host::count_module_heap(copy->host().cells());
        game.install(*copy->link());
        store.clear_root_calls();

        // The player is wanted from the start: the chase plays at once.
        ASSERT_TRUE(run_frames_until(*copy, [&] { return logged("velmora: playing \"chase\" (vol=80%, tier=Low (1-2*), test=false)"); },
                              8000))
            << folder_owner.game_file(L"zarvo.log");
        game.press_key(kF10);
        copy->call_hook();
        game.release_key(kF10);
        copy->call_hook();
        std::vector<sim::SceneInfo> scenes;
        for (auto const& scene : store.scenes())
            if (scene.in_store) scenes.push_back(scene);
        ASSERT_EQ(scenes.size(), 1u);
        EXPECT_EQ(scenes[0].movie, "zarvo_menu");  // the last copy's scene is gone: no renamed one
        EXPECT_EQ(scenes[0].id, 0x5A52564Fu);
        store.set_loaded(scenes[0].id);
        ASSERT_TRUE(run_frames_until(*copy, [&] { return !store.root_calls().empty(); }, 2000));
        EXPECT_EQ(store.root_calls().back().path, "root.zarvo_set");
        run_frames_until(*copy, [] { return false; }, 1500);  // its sound reaches the capture
        uint64_t playing_until = capture_->now();

        int const threads_playing = win_host::process_threads();
        double const unload_ms = timed_unload(*copy);
        std::printf("reload: cycle %d: zarvo_unload answered in %.2f ms with the menu shown; %lld ms of it from the "
                    "first unload line to \"unloaded\" (the unload hooks and the screen)\n",
                    n, unload_ms, logged_unload_ms());
        unload_times_.push_back(unload_ms);
        uint64_t unloaded_at = capture_->now();
        auto calls = store.root_calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().path, "root.zarvo_hide");  // the menu left the screen
        // Its scene stays in the store, hidden, for the next copy to take out
        // on the game's thread.
        EXPECT_TRUE(store.scenes().back().in_store);
        EXPECT_TRUE(logged("unloading: a hot-reload host stops this copy of the mod"));
        EXPECT_TRUE(logged("unloaded"));
        EXPECT_LT(win_host::process_threads(), threads_playing);  // the worker ended
        copy.reset();  // the host discards the copy

        Sleep(1200);
        uint64_t end = capture_->now();
        std::vector<Heard> before = capture_->windows(playing_until - 5 * kWindowFrames, playing_until);
        size_t heard = 0;
        for (Heard const& h : before) heard += h.hz == kToneHz;
        EXPECT_GE(heard, 3u) << "the chase was not heard before the unload";
        // The sound stops within half a second of the unload.
        std::vector<Heard> after = capture_->windows(unloaded_at + 5 * kWindowFrames, end);
        EXPECT_GE(after.size(), 5u) << "the capture recorded nothing after the unload";
        for (size_t i = 0; i < after.size(); ++i) EXPECT_LT(after[i].rms, kSilentRms) << "window " << i << " after the unload";

        ProcessCounts now{};
        bool settled = settles_to(expected, now);
        std::printf("reload: cycle %d: %s\n", n, win_host::describe(now).c_str());
        // What the copy leaves for the next one (its scene's record and the
        // hand-on record) is the same every cycle; the next copy frees it.
        if (n == 1) left_ = now.heap;
        EXPECT_EQ(now.heap, left_);
        EXPECT_LE(now.heap.blocks, 2);
        std::string added;
        for (auto const& [value, what] : win_host::handle_list())
            if (handles_before_.count(value) == 0 || handles_before_[value] != what) added += "\n  " + what;
        EXPECT_TRUE(settled) << "at most " << win_host::describe(expected) << ", now " << win_host::describe(now)
                             << "; handles: " << win_host::describe(win_host::handle_kinds())
                             << "; new since the baseline:" << added;
    }

    // zarvo_unload's answer time, in milliseconds.
    static double timed_unload(ModuleCopy const& copy) {
        LARGE_INTEGER frequency, before, after;
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&before);
        int32_t const answer = copy.unload();
        QueryPerformanceCounter(&after);
        EXPECT_EQ(answer, 0);
        return double(after.QuadPart - before.QuadPart) * 1000.0 / double(frequency.QuadPart);
    }

    // The time between the log's "unloading: ..." and "unloaded" stamps
    // ("[ssssss.mmm] "), or -1 without them.
    long long logged_unload_ms() const {
        std::string const text = folder_owner.game_file(L"zarvo.log");
        auto stamp_of = [&](std::string const& line) -> long long {
            size_t at = text.rfind("] " + line + "\r\n");
            if (at == std::string::npos || at < 11) return -1;
            std::string stamp = text.substr(at - 11, 11);  // ssssss.mmm after the '['
            return std::atoll(stamp.substr(1, 6).c_str()) * 1000 + std::atoll(stamp.substr(8, 3).c_str());
        };
        long long first = stamp_of("unloading: a hot-reload host stops this copy of the mod");
        long long last = stamp_of("unloaded");
        return first < 0 || last < 0 ? -1 : last - first;
    }

    // A last copy that never shows its menu: it takes the scene the copy
    // before it left out of the store, and its unload leaves nothing.
    void last_copy() {
        SCOPED_TRACE("the last copy");
        auto copy = std::make_unique<ModuleCopy>(real_clock());
        win_host::set_game_executable(folder() + L"game.exe");
        win_host::count_module_heap(copy->host().cells());
        game.install(*copy->link());
        run_frames_until(*copy, [] { return false; }, 1500);
        for (auto const& scene : store.scenes()) EXPECT_TRUE(scene.instance_destroyed) << scene.movie;
        EXPECT_EQ(copy->unload(), 0);
        copy.reset();
        EXPECT_EQ(win_host::module_heap(), (win_host::HeapCount{0, 0}));
    }

    ModuleCopy folder_owner;  // never started: only holds the game folder every copy uses
    win_host::HeapCount left_{};
    std::vector<double> unload_times_;
    sim::SimulatedGame game;
    sim::MovieStore store{game};
    std::unique_ptr<Capture> capture_;
    MciSendStringFn send_ = nullptr;
    std::map<std::uintptr_t, std::string> handles_before_;
    std::wstring open_;
};

TEST_F(Reload, EachCopyPlaysAndShowsItsMenuAndItsUnloadLeavesNothingBehind) {
    {
        // GoogleTest's first trace starts a thread that watches this one
        // through a handle of its own: not the module's.
        SCOPED_TRACE("before the baseline");
    }
    std::vector<ProcessCounts> bare = bare_mci_runs(3);
    for (size_t i = 0; i < bare.size(); ++i)
        std::printf("reload: without the module, %s: %s\n", i == 0 ? "before MCI" : ("after MCI run " + std::to_string(i)).c_str(),
                    win_host::describe(bare[i]).c_str());
    std::printf("reload: handles after the plain MCI runs: %s\n", win_host::describe(win_host::handle_kinds()).c_str());
    // What each use of Wine's MCI keeps for itself once its first use has
    // settled: the module's cycles may add as much, and nothing more.
    int const mci_handles = bare[3].handles - bare[2].handles;
    EXPECT_EQ(bare[2].handles - bare[1].handles, mci_handles);
    EXPECT_EQ(bare[3].threads, bare[2].threads);
    ProcessCounts const baseline = bare.back();
    handles_before_ = win_host::handle_list();
    std::printf("reload: baseline %s; Wine's MCI keeps %d handles per use\n", win_host::describe(baseline).c_str(),
                mci_handles);

    int const cycles = cycles_asked();
    for (int n = 1; n <= cycles && !HasFatalFailure(); ++n) {
        ProcessCounts expected = baseline;
        expected.handles += n * mci_handles;
        cycle(n, expected);
    }
    if (!HasFatalFailure()) last_copy();
    if (!unload_times_.empty()) {
        std::vector<double> sorted = unload_times_;
        std::sort(sorted.begin(), sorted.end());
        std::printf("reload: zarvo_unload over %zu cycles: median %.2f ms, longest %.2f ms (target: within 50 ms)\n",
                    sorted.size(), sorted[sorted.size() / 2], sorted.back());
    }
    ProcessCounts const last = win_host::process_counts();
    std::printf("reload: %d cycles; baseline %s; after the last %s, of which Wine's MCI %d handles\n", cycles,
                win_host::describe(baseline).c_str(), win_host::describe(last).c_str(), cycles * mci_handles);
}

}  // namespace
