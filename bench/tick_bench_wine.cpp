// tick_bench_wine <dll> [ticks] [back|front]: the idle frame tick of the
// real DLL under Wine, in the simulated game with the player spawned, beside
// the bare cost of the platform calls a tick's key snapshot makes, measured
// in the same run. `back` (the default) leaves another window in front, so
// the game's own key state is read; `front` brings a window of the game's
// process to the foreground, so the keys come from GetAsyncKeyState (that
// needs Wine's null display driver, which run-wine.sh sets). Also counts the
// module's live heap through the host's alloc cells.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "cheat_input_stub.h"
#include "counting_heap.h"
#include "file_bytes.h"
#include "game_folder.h"
#include "game_window.h"
#include "host_services.h"
#include "module_mapper.h"
#include "simulated_game.h"

namespace {

using namespace zarvo::win_host;

double seconds_since(LARGE_INTEGER start) {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return double(now.QuadPart - start.QuadPart) / double(frequency.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tick_bench_wine <dll> [ticks] [back|front]\n");
        return 2;
    }
    int const ticks = argc > 2 ? std::atoi(argv[2]) : 20000;
    bool const front = argc > 3 && std::string(argv[3]) == "front";
    LoadLibraryW(L"user32.dll");  // every game process has it
    if (front && (show_game_window(L"zarvo_tick_bench") == nullptr || !process_has_foreground())) {
        // Said, not failed: the other figures of `make bench` still come.
        std::printf("tick_bench_wine: game in front: NOT MEASURED (no window of ours in the foreground)\n");
        return 0;
    }
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    set_game_executable(std::wstring(temp) + L"zarvo-bench\\game.exe");
    CreateDirectoryW((std::wstring(temp) + L"zarvo-bench").c_str(), nullptr);

    auto mapped = MappedModule::map_file(widen(argv[1]));
    if (!mapped) {
        std::fprintf(stderr, "bench: %s\n", mapped.error().c_str());
        return 1;
    }
    HostOptions options;
    options.cheat_input_next = cheat_input_stub_address();
    options.real_clock = true;
    auto host = HostServices::create(options);
    if (!host) return 1;
    auto& cells = (*host)->cells();
    count_module_heap(cells);
    cells.module_file_name = game_executable_cell();
    auto* link = static_cast<zarvo::HostLink*>(mapped->export_address("ZARVO_LINK"));
    if (!(*host)->fill(link)) return 1;
    zarvo::sim::SimulatedGame game;
    game.install(*link);
    game.spawn_player();

    using Hook = uint64_t (*)(uint64_t, uint64_t, uint64_t, uint64_t);
    auto hook = reinterpret_cast<Hook>(mapped->export_address("zarvo_input_hook"));
    // Warm up for half a second: the start, the start hook, a few runs of
    // the 100 ms chase timer, so that every list has its working size.
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    while (seconds_since(start) < 0.5) hook(0, 0, 0, 0);
    HeapCount const before = module_heap();

    QueryPerformanceCounter(&start);
    for (int i = 0; i < ticks; ++i) hook(0, 0, 0, 0);
    double tick_seconds = seconds_since(start);
    HeapCount const after = module_heap();

    // The platform part of a tick's key snapshot, bare: the focus test, then
    // one copy of the game's two key-state halves (behind) or one
    // GetAsyncKeyState call per key something reads (in front: F10 and the
    // nine Shift, Ctrl and Alt codes); in front, also all 247 codes.
    constexpr int kReadKeys[] = {0x79, 0x10, 0x11, 0x12, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    auto bare = [&](bool all_codes) {
        volatile uint8_t sink = 0;
        uint8_t halves[512] = {};
        LARGE_INTEGER begin;
        QueryPerformanceCounter(&begin);
        for (int i = 0; i < ticks; ++i) {
            HWND window = GetForegroundWindow();
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            bool focused = process == GetCurrentProcessId();
            if (!focused) {
                uint8_t copy[512];
                memcpy(copy, halves, sizeof copy);
                sink = sink + copy[i & 511];
            } else if (all_codes) {
                for (int code = 8; code <= 254; ++code) sink = sink + static_cast<uint8_t>(GetAsyncKeyState(code) < 0);
            } else {
                for (int code : kReadKeys) sink = sink + static_cast<uint8_t>(GetAsyncKeyState(code) < 0);
            }
        }
        return seconds_since(begin);
    };
    double bare_seconds = bare(false);

    char const* where = front ? "game in front" : "game behind";
    std::printf("tick_bench_wine: %s, %d idle ticks, %.0f ns per tick; bare focus test + %s %.0f ns (ratio %.2f)\n",
                where, ticks, tick_seconds * 1e9 / ticks, front ? "10 key reads" : "key-state copy",
                bare_seconds * 1e9 / ticks, tick_seconds / bare_seconds);
    if (front) {
        double all_seconds = bare(true);
        std::printf("tick_bench_wine: game in front, bare focus test + 247 key reads %.0f ns\n", all_seconds * 1e9 / ticks);
    }
    std::printf("tick_bench_wine: live heap %lld blocks / %lld bytes before, %lld / %lld after\n", before.blocks,
                before.bytes, after.blocks, after.bytes);
    return after == before ? 0 : 1;
}
