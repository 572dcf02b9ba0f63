// Unloading while the audio worker hangs inside MCI: a stand-in winmm
// (testing/win_host/winmm_standin.cpp) whose open does not return for 20 s.
// The frame that asked for the track gives up after 10 s; the unload must
// not report success while the worker may still run the module's code, or
// the host would discard the copy under it. Once the open returns, the
// worker carries out the shutdown it was left and ends, and the next unload
// succeeds; discarding the copy then is safe.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "module_fixture.h"
#include "simulated_game.h"
#include "testing/audio/tone.h"

using namespace zarvo;
using namespace zarvo::wine_tests;

namespace {

constexpr ULONGLONG kOpenMs = 20'000;

using CountFn = int(WINAPI*)();
using CommandFn = BOOL(WINAPI*)(int, wchar_t*, int);
using OpenFn = ULONGLONG(WINAPI*)(DWORD*);

bool thread_ended(DWORD id) {
    HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, id);
    if (thread == nullptr) return true;
    bool ended = WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
    CloseHandle(thread);
    return ended;
}

win_host::HostOptions real_clock() {
    win_host::HostOptions options;
    options.real_clock = true;
    return options;
}

TEST(HungWorker, AnUnloadWaitsForTheWorkerToEndBeforeItReportsSuccess) {
    SetEnvironmentVariableW(L"ZARVO_STANDIN_OPEN_MS", std::to_wstring(kOpenMs).c_str());
    HMODULE winmm = load_native_standin(L"winmm", dll_path(L"winmm_standin\\winmm.dll"));
    ASSERT_NE(winmm, nullptr);
    auto count = reinterpret_cast<CountFn>(GetProcAddress(winmm, "standin_command_count"));
    auto command = reinterpret_cast<CommandFn>(GetProcAddress(winmm, "standin_command"));
    auto open = reinterpret_cast<OpenFn>(GetProcAddress(winmm, "standin_open"));
    ASSERT_TRUE(count != nullptr && command != nullptr && open != nullptr);
    auto commands = [&] {
        std::vector<std::wstring> out;
        for (int i = 0; i < count(); ++i) {
            wchar_t text[512];
            if (command(i, text, 512)) out.push_back(text);
        }
        return out;
    };

    auto copy = std::make_unique<ModuleCopy>(real_clock());
    sim::SimulatedGame game;
    game.install(*copy->link());
    for (wchar_t const* f : {L"mods", L"mods\\zarvo-velmora", L"mods\\zarvo-velmora\\tracks"})
        CreateDirectoryW((copy->game_folder() + f).c_str(), nullptr);
    copy->write_game_file(L"mods\\zarvo-velmora\\tracks\\chase.wav", zarvo::testing::tone_wav({}));
    game.spawn_player();
    game.set_wanted_level(2);
    ULONGLONG started = GetTickCount64();
    // The first play's open hangs: its frame waits its 10 s and gives up.
    while (open(nullptr) == 0 && GetTickCount64() - started < 15'000) {
        copy->call_hook();
        Sleep(16);
    }
    DWORD worker = 0;
    ULONGLONG const opened_at = open(&worker);
    ASSERT_NE(opened_at, 0u);
    for (int i = 0; i < 5; ++i) copy->call_hook();
    ASSERT_LT(GetTickCount64() - opened_at, kOpenMs - 5000) << "the frames did not give up on the worker in time";
    EXPECT_FALSE(thread_ended(worker));

    EXPECT_EQ(copy->unload(), -1);  // the worker is still inside the open
    EXPECT_EQ(copy->unload(), -1);
    auto lines = copy->log_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "unloading: a thread of the mod is still running; unload again once it has ended"),
              1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "unloaded"), 0);

    int result = -1;
    while (result != 0 && GetTickCount64() - opened_at < kOpenMs + 10'000) {
        Sleep(100);
        result = copy->unload();
    }
    ASSERT_EQ(result, 0);
    EXPECT_GE(GetTickCount64() - opened_at, kOpenMs - 500);  // not before the open returned
    lines = copy->log_lines();
    EXPECT_EQ(lines.back(), "unloaded");
    // After the open, the worker carried out the shutdown left for it.
    std::vector<std::wstring> sent = commands();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(std::vector<std::wstring>(sent.end() - 3, sent.end()),
              (std::vector<std::wstring>{L"stop zarvo_velmora wait", L"close zarvo_velmora wait", L"close all wait"}));
    EXPECT_TRUE(thread_ended(worker));

    copy.reset();  // the host discards the copy: nothing of it runs any more
    Sleep(500);
}

}  // namespace
