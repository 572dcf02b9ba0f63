// tick_bench_wine <dll>: the idle frame tick of the real DLL under Wine, in
// the simulated game with the player spawned, beside the bare cost of the
// platform calls a tick's key snapshot makes, measured in the same run.
// Also counts the module's live heap through the host's alloc cells.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "cheat_input_stub.h"
#include "counting_heap.h"
#include "file_bytes.h"
#include "game_folder.h"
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
        std::fprintf(stderr, "usage: tick_bench_wine <dll> [ticks]\n");
        return 2;
    }
    int const ticks = argc > 2 ? std::atoi(argv[2]) : 20000;
    LoadLibraryW(L"user32.dll");  // every game process has it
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

    // The platform part of a tick's key snapshot, bare: the focus test and
    // one copy of the game's two key-state halves.
    volatile uint8_t sink = 0;
    uint8_t halves[512] = {};
    QueryPerformanceCounter(&start);
    for (int i = 0; i < ticks; ++i) {
        HWND window = GetForegroundWindow();
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        sink = sink + static_cast<uint8_t>(process == GetCurrentProcessId());
        uint8_t copy[512];
        memcpy(copy, halves, sizeof copy);
        sink = sink + copy[i & 511];
    }
    double bare_seconds = seconds_since(start);

    std::printf("tick_bench_wine: %d idle ticks, %.0f ns per tick; bare focus test + key-state copy %.0f ns "
                "(ratio %.2f)\n",
                ticks, tick_seconds * 1e9 / ticks, bare_seconds * 1e9 / ticks, tick_seconds / bare_seconds);
    std::printf("tick_bench_wine: live heap %lld blocks / %lld bytes before, %lld / %lld after\n", before.blocks,
                before.bytes, after.blocks, after.bytes);
    return after == before ? 0 : 1;
}
