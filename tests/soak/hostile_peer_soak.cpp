// hostile_peer_soak <dll folder> <frames>: the shipped DLL and two test mods
// (one exports and hears every event, one calls it and publishes) under Wine
// on one shared region, while a peer thread writes into that region without
// any rule: random bytes anywhere, random words into the lock word,
// `next_event` and the slots' call entries, the lock word left taken or all
// ones for stretches (the first for 3.5 s). The frames run on one game thread
// with the real clock.
//
// Prints the frames, the peer's writes, the worst frame, and the process's
// threads and handles after the start and after the unloads. Exits 1 unless
// every frame came back, each unload answered 0, no frame took 2 s (a frame
// that waited for the lock would; a loaded machine alone reaches hundreds of
// milliseconds) and the threads and handles are back where they were.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cheat_input_stub.h"
#include "counting_heap.h"
#include "file_bytes.h"
#include "game_folder.h"
#include "host_services.h"
#include "module_mapper.h"
#include "process_counts.h"
#include "simulated_game.h"

using namespace zarvo::win_host;

namespace {

constexpr uint64_t kRegion = 0x5A5250000000, kRegionSize = 0x40000;
constexpr size_t kLock = 0x10, kNextEvent = 0x20, kSlot0 = 0x40, kSlotSize = 88, kCallEntry = 0x40;

struct Mod {
    std::unique_ptr<MappedModule> image;
    std::unique_ptr<HostServices> host;
    void* hook = nullptr;
    int32_t (*queue)(char const*, uint64_t) = nullptr;
    int32_t (*unload)() = nullptr;
};

bool in_a_call_entry(size_t offset) {
    if (offset < kSlot0 || offset >= kSlot0 + 64 * kSlotSize) return false;
    size_t within = (offset - kSlot0) % kSlotSize;
    return within >= kCallEntry && within < kCallEntry + 8;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: hostile_peer_soak <dll folder> <frames>\n");
        return 2;
    }
    std::wstring const folder = widen(argv[1]) + L"\\";
    long const frames = std::atol(argv[2]);
    LoadLibraryW(L"user32.dll");

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring const game = std::wstring(temp) + L"zarvo-peer-soak-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    remove_tree(game);
    for (wchar_t const* sub : {L"", L"mods"}) CreateDirectoryW((game + sub).c_str(), nullptr);
    set_game_executable(game + L"game.exe");

    zarvo::sim::SimulatedGame simulated;
    std::vector<Mod> mods;
    wchar_t const* dlls[] = {L"zarvo_velmora.dll", L"zarvo_test_exports.dll", L"zarvo_test_caller.dll"};
    for (uint16_t i = 0; i < 3; ++i) {
        auto mapped = MappedModule::map_file(folder + dlls[i]);
        if (!mapped) {
            std::fprintf(stderr, "hostile_peer_soak: %s\n", mapped.error().c_str());
            return 1;
        }
        HostOptions options;
        options.cheat_input_next = cheat_input_stub_address();
        options.game_timestamp = 0x6AF783D4;
        options.mod_index = i;
        options.mod_count = 3;
        options.real_clock = true;
        auto host = HostServices::create(options);
        if (!host) return 1;
        count_module_heap((*host)->cells());
        (*host)->cells().module_file_name = game_executable_cell();
        Mod mod;
        mod.image = std::make_unique<MappedModule>(std::move(*mapped));
        mod.host = std::move(*host);
        auto* link = static_cast<zarvo::HostLink*>(mod.image->export_address("ZARVO_LINK"));
        if (!mod.host->fill(link)) return 1;
        simulated.install(*link);
        mod.hook = mod.image->export_address("zarvo_input_hook");
        mod.queue = reinterpret_cast<int32_t (*)(char const*, uint64_t)>(mod.image->export_address("zarvo_queue_action"));
        mod.unload = reinterpret_cast<int32_t (*)()>(mod.image->export_address("zarvo_unload"));
        mods.push_back(std::move(mod));
    }
    simulated.spawn_player();

    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    double worst_ms = 0;
    long done = 0;
    auto frame = [&] {
        for (Mod& mod : mods) {
            LARGE_INTEGER start, end;
            QueryPerformanceCounter(&start);
            (void)call_through_and_check(mod.hook, GetTickCount64());
            QueryPerformanceCounter(&end);
            double ms = double(end.QuadPart - start.QuadPart) * 1000.0 / double(frequency.QuadPart);
            if (ms > worst_ms) worst_ms = ms;
        }
        ++done;
    };
    // The start, and Wine's objects for the first calls, before the census.
    for (int i = 0; i < 120; ++i) frame();
    ProcessCounts const started = process_counts();
    double const start_worst = worst_ms;
    worst_ms = 0;

    std::atomic<bool> stop{false};
    std::atomic<uint64_t> writes{0};
    std::thread peer([&] {
        uint64_t state = 0x9E3779B97F4A7C15ULL;
        auto next = [&] {
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            return state;
        };
        auto* base = reinterpret_cast<uint8_t*>(kRegion);
        auto word = [&](size_t offset) { return reinterpret_cast<std::atomic<uint64_t>*>(base + offset); };
        for (uint64_t n = 0; !stop.load(std::memory_order_relaxed); ++n) {
            uint64_t r = next();
            switch (r % 16) {
                case 0: word(kLock)->store(r >> 8 & 1 ? 0xFFFFFFFF : next(), std::memory_order_relaxed); break;
                case 1: word(kLock)->store(0, std::memory_order_relaxed); break;
                case 2: word(kNextEvent)->fetch_add(r >> 56, std::memory_order_relaxed); break;
                case 3: word(kNextEvent)->store(next(), std::memory_order_relaxed); break;
                case 4:
                    word(kSlot0 + kSlotSize * (r >> 8 & 3) + kCallEntry)->store(r >> 12 & 1 ? 0 : next(),
                                                                                   std::memory_order_relaxed);
                    break;
                default: {
                    // A byte anywhere, but whole words only into call entries:
                    // see the note on entries inside the callee's own code.
                    size_t offset = size_t(next() % kRegionSize);
                    if (in_a_call_entry(offset)) break;
                    reinterpret_cast<std::atomic<uint8_t>*>(base + offset)->store(uint8_t(r >> 24),
                                                                                std::memory_order_relaxed);
                }
            }
            writes.fetch_add(1, std::memory_order_relaxed);
            // A taken or all-ones lock word stays so for a stretch now and
            // then; the first one long enough to be logged.
            if (n % 200'000 == 199'999) {
                word(kLock)->store(n % 400'000 == 199'999 ? 1 : 0xFFFFFFFF, std::memory_order_relaxed);
                Sleep(n < 200'000 ? 3500 : 400);
            }
        }
    });
    for (long i = 0; i < frames; ++i) {
        if (i % 10 == 0) {
            mods[2].queue("call_add", 8);
            mods[2].queue("publish_hello", 13);
        }
        frame();
        Sleep(1);  // paced, so that the peer's stretches span frames
    }
    stop = true;
    peer.join();
    double const hostile_worst = worst_ms;
    // The peer gone and the lock word free: the bus works again.
    *reinterpret_cast<uint64_t*>(kRegion + kLock) = 0;
    for (int i = 0; i < 120; ++i) frame();
    int32_t unloaded[3];
    for (size_t i = 0; i < mods.size(); ++i) unloaded[i] = mods[i].unload();
    ProcessCounts const after = process_counts();

    std::printf("hostile_peer_soak: %ld frames of 3 mods (%ld with the peer), %llu peer writes, worst frame %.2f ms "
                "(%.2f ms at the start)\n",
                done, frames, static_cast<unsigned long long>(writes.load()), hostile_worst, start_worst);
    std::printf("hostile_peer_soak: after the start: %s\n", describe(started).c_str());
    std::printf("hostile_peer_soak: after the unloads: %s\n", describe(after).c_str());
    std::printf("hostile_peer_soak: unloads answered %d %d %d\n", unloaded[0], unloaded[1], unloaded[2]);
    auto log = read_file_bytes(game + L"mods\\zarvo-exports.log");
    std::string text = log ? std::string(log->begin(), log->end()) : std::string();
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (line.find("bus: ") != std::string::npos) std::printf("hostile_peer_soak: exports log: %s\n", line.c_str());
    }
    // Each copy's three framework threads (the log's flusher, the focus
    // watcher, the file writer), running since its start, and the
    // soundtrack's worker end at the unloads; Wine's own pools may keep one
    // thread more than at the start.
    int const framework_threads = 3 * int(mods.size());
    int const expected_threads = started.threads - framework_threads;
    bool const threads_back = after.threads >= expected_threads - 1 && after.threads <= expected_threads + 1;
    bool const handles_back = after.handles <= started.handles;
    bool const ok = unloaded[0] == 0 && unloaded[1] == 0 && unloaded[2] == 0 && hostile_worst < 2000.0 &&
                    threads_back && handles_back;
    std::printf("hostile_peer_soak: %s\n", ok ? "held" : "DID NOT HOLD");
    remove_tree(game);
    return ok ? 0 : 1;
}
