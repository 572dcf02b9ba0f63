// Loading and saving a 16 MiB settings.toml and store.txt under Wine, through
// real files and the process heap a host hands the module: milliseconds for
// each step of a load (the read, the text, the parse, the whole load) and for
// a save, and how many heap calls the load made, beside the target that a
// 16 MiB file loads in well under a second. With the DLL's path as argument,
// also the real module's first frames in the simulated game with such a
// settings.toml: the frame that reads it is the one a player waits through.
// Prints figures only.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/storage_files.h"
#include "cheat_input_stub.h"
#include "config/settings.h"
#include "file_bytes.h"
#include "game_folder.h"
#include "host_services.h"
#include "module_mapper.h"
#include "simulated_game.h"
#include "link/link.h"
#include "storage/saved_settings.h"
#include "storage/store.h"
#include "sys/files.h"
#include "wine_clock.h"

using namespace zarvo;
using zarvo::bench::keys_file;
using zarvo::bench::sections_file;
using zarvo::bench::store_file;

namespace {

// Times the steps of loading and saving large files on disk and, when given a DLL, the first
// frames of the mapped module. main fills the link from a host whose alloc and realloc cells count
// their calls, then creates a folder of its own under the temp path. g_game holds that folder with
// a trailing backslash, and the other functions append to it directly. The figures functions write
// their file first and then measure; first_frames works in a dll subfolder with a second host.
// main removes the bench files and folders at the end.
std::wstring g_game;

// Counts allocations and reallocations, not frees. It is never reset: a measurement takes the
// difference between two readings.
long long g_heap_calls = 0;
void* WINAPI counted_alloc(size_t size) {
    ++g_heap_calls;
    return HeapAlloc(GetProcessHeap(), 0, size);
}
void* WINAPI counted_realloc(void* block, size_t size) {
    ++g_heap_calls;
    // HeapReAlloc needs an existing block, so a null one becomes a plain allocation, as with
    // realloc.
    return block == nullptr ? HeapAlloc(GetProcessHeap(), 0, size) : HeapReAlloc(GetProcessHeap(), 0, block, size);
}

// The best of three runs of `run`, in ms.
double best_ms(std::function<void()> const& run) {
    double best = 1e30;
    for (int i = 0; i < 3; ++i) {
        double start = now_ms();
        run();
        best = std::min(best, now_ms() - start);
    }
    return best;
}

// Replaces a file that is already there. True only if every byte was written; a short write counts
// as failure, so no figures are taken from a cut-off file.
bool write_file(std::wstring const& path, std::string const& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool whole = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                 written == bytes.size();
    // The file was opened with share mode 0, so it must be closed before the loader can open it.
    CloseHandle(file);
    return whole;
}

// Measures the steps one by one, each working on the result the step before left behind: bytes,
// text, parsed config, grouping. Then it times the whole load on its own, so load_ms is measured
// and not a sum of the parts.
void settings_figures(char const* what, std::string const& file) {
    std::wstring path = g_game + L"mods\\bench\\settings.toml";
    if (!write_file(path, file)) {
        std::printf("settings.toml, %s: NOT MEASURED (cannot write the file)\n", what);
        return;
    }
    ModFileRead read;
    // The result is assigned to a variable outside the lambda, so the last run's bytes are still
    // there for the text step.
    double read_ms = best_ms([&] { read = read_mod_file_with_recovery("bench", "settings.toml"); });
    String text;
    double text_ms = best_ms([&] {
        Vector<String> warnings;
        text = config_file_text(*read.bytes, "settings.toml", warnings);
    });
    double parse_ms = best_ms([&] { (void)parse_config(text.view()); });
    // Parsed once more outside the timing, because the timed runs drop their results and the
    // grouping needs one.
    Config parsed = parse_config(text.view());
    double places_ms = best_ms([&] { (void)section_places(parsed); });
    usize settings = 0;
    long long heap_calls = 0;
    double load_ms = best_ms([&] {
        ConfigLoad load = load_sources("", none);
        // Counting starts after load_sources, so heap_calls covers load_mod_settings alone,
        // although load_ms includes both. Each run overwrites the count, and the last one is
        // printed.
        long long before = g_heap_calls;
        load_mod_settings(load, "bench");
        heap_calls = g_heap_calls - before;
        settings = load.saved_settings_read;
    });
    ConfigLoad load = load_sources("", none);
    load_mod_settings(load, "bench");
    double save_ms = best_ms([&] { (void)write_saved_settings("bench", load.saved_settings); });
    // The bare heap cost of that many small blocks, allocated and freed.
    std::vector<void*> blocks(static_cast<size_t>(heap_calls));
    // The vector got its size before the clock started, so only the blocks are timed. The direct
    // HeapAlloc calls bypass the counting functions and leave g_heap_calls alone.
    double heap_ms = best_ms([&] {
        for (void*& block : blocks) block = HeapAlloc(GetProcessHeap(), 0, 24);
        for (void* block : blocks) HeapFree(GetProcessHeap(), 0, block);
    });
    std::printf("settings.toml, %s (%zu bytes, %zu settings): load %.0f ms (read %.0f, text %.0f, parse %.0f, "
                "grouping %.0f; %lld heap calls, bare %.0f ms), save %.0f ms\n",
                what, file.size(), settings, load_ms, read_ms, text_ms, parse_ms, places_ms, heap_calls, heap_ms,
                save_ms);
}

void store_figures(char const* what, std::string const& file) {
    std::wstring path = g_game + L"mods\\bench\\store.txt";
    if (!write_file(path, file)) {
        std::printf("store.txt, %s: NOT MEASURED (cannot write the file)\n", what);
        return;
    }
    size_t entries = 0;
    long long heap_calls = 0;
    double load_ms = best_ms([&] {
        Store store;
        store.folder = String("bench");
        // Read after the folder name is set, so that a heap call made for that string is not
        // counted as part of the load.
        long long before = g_heap_calls;
        store_load(store);
        heap_calls = g_heap_calls - before;
        entries = store.entries.size();
    });
    Store store;
    store.folder = String("bench");
    store_load(store);
    u64 now = 0;
    // One store is saved three times, with now moving on by 2000 and key0 getting the other value
    // in each run, so every save has a change to write.
    double save_ms = best_ms([&] {
        now += 2000;
        (void)store_set(store, "key0", (now / 2000) % 2 ? "wwwwwwww" : "vvvvvvvv", now);  // the size stays
        store_save_step(store, now + 1000);
    });
    std::printf("store.txt, %s (%zu bytes, %zu keys): load %.0f ms (%lld heap calls), save %.0f ms\n", what,
                file.size(), entries, load_ms, heap_calls, save_ms);
}

// The real module with a 16 MiB settings.toml in its folder: the longest of
// its first frames, and the first frame alone (the start reads the file).
void first_frames(char const* dll, std::string const& file) {
    using namespace win_host;
    std::wstring game = g_game + L"dll\\";
    // Parents come before children, since CreateDirectoryW creates only the last part of a path.
    // The empty level is the game folder itself.
    for (auto level : {L"", L"mods", L"mods\\zarvo-velmora"}) CreateDirectoryW((game + level).c_str(), nullptr);
    if (!write_file(game + L"mods\\zarvo-velmora\\settings.toml", file)) {
        std::printf("real DLL, first frames: NOT MEASURED (cannot write the file)\n");
        return;
    }
    // Moves the game executable from the bench folder to this one and does not move it back, so
    // main calls this function after the other figures.
    set_game_executable(game + L"game.exe");
    auto mapped = MappedModule::map_file(widen(dll));
    if (!mapped) {
        std::printf("real DLL, first frames: NOT MEASURED (%s)\n", mapped.error().c_str());
        return;
    }
    HostOptions options;
    options.cheat_input_next = cheat_input_stub_address();
    options.real_clock = true;
    auto host = HostServices::create(options);
    if (!host) return;
    (*host)->cells().module_file_name = game_executable_cell();
    auto* link = static_cast<HostLink*>(mapped->export_address("ZARVO_LINK"));
    if (!(*host)->fill(link)) return;
    // The game is installed in the link and the player spawned before the first hook call, so the
    // first timed frame already has a player.
    sim::SimulatedGame sim_game;
    sim_game.install(*link);
    sim_game.spawn_player();
    using Hook = uint64_t (*)(uint64_t, uint64_t, uint64_t, uint64_t);
    auto hook = reinterpret_cast<Hook>(mapped->export_address("zarvo_input_hook"));
    double first = 0, longest = 0;
    for (int frame = 0; frame < 120; ++frame) {
        double start = now_ms();
        hook(0, 0, 0, 0);
        double took = now_ms() - start;
        if (frame == 0) first = took;
        // Frame 0 counts here too, so longest is never below first; the two are equal when the
        // first frame is the slowest.
        longest = std::max(longest, took);
    }
    using Unload = int (*)();
    auto unload = reinterpret_cast<Unload>(mapped->export_address("zarvo_unload"));
    // A result of -1 means try again: up to 200 waits of 50 ms, so about 10 seconds at most. A
    // missing export skips the loop.
    for (int tries = 0; unload != nullptr && unload() == -1 && tries < 200; ++tries) Sleep(50);
    std::printf("real DLL, settings.toml %zu bytes: first frame %.0f ms, longest of the first 120 frames %.0f ms\n",
                file.size(), first, longest);
    // Set ZARVO_BENCH_KEEP to any value to keep this folder for a look afterwards.
    if (std::getenv("ZARVO_BENCH_KEEP") == nullptr) remove_tree(game);
}

}  // namespace

int main(int argc, char** argv) {
    win_host::HostOptions options;
    options.real_clock = true;
    auto created = win_host::HostServices::create(options);
    if (!created) {
        std::fprintf(stderr, "storage_bench_wine: no host: %s\n", created.error().c_str());
        return 1;
    }
    // Taken from its owner and not deleted, so the services behind ZARVO_LINK last until the
    // process ends.
    auto host = created.value().release();
    host->cells().module_file_name = win_host::game_executable_cell();
    // The counting functions go in before fill, so they are in place when the link is first used.
    host->cells().alloc = reinterpret_cast<AllocFn>(counted_alloc);
    host->cells().realloc = reinterpret_cast<ReallocFn>(counted_realloc);
    if (!host->fill(&ZARVO_LINK)) return 1;
    mark_link_active();

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // GetTempPathW returns a path that ends in a backslash. The process id keeps two runs at the
    // same time out of each other's files.
    g_game = std::wstring(temp) + L"zarvo-storage-bench-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    win_host::set_game_executable(g_game + L"game.exe");
    for (auto level : {L"", L"mods", L"mods\\bench"}) CreateDirectoryW((g_game + level).c_str(), nullptr);

    settings_figures("16 MiB, 16,000 keys of 1 KiB", keys_file(16'000, 1024));
    settings_figures("16 MiB, 600,000 sections", sections_file(600'000));
    store_figures("16 MiB, 1,000,000 keys", store_file(1'000'000, 8));
    if (argc > 1) {
        first_frames(argv[1], sections_file(1));  // the start without the file's cost
        first_frames(argv[1], keys_file(16'000, 1024));
        first_frames(argv[1], sections_file(600'000));
    }
    std::printf("target: a 16 MiB file loads in well under 1000 ms\n");

    // A name that does not exist only makes DeleteFileW fail, which is ignored here.
    for (auto name : {L"settings.toml", L"settings.toml.bak", L"store.txt", L"store.txt.bak"})
        DeleteFileW((g_game + L"mods\\bench\\" + name).c_str());
    // Deepest first, because RemoveDirectoryW removes only empty folders. If the dll folder was
    // kept, the top folder stays as well.
    for (auto level : {L"mods\\bench", L"mods", L""}) RemoveDirectoryW((g_game + level).c_str());
    return 0;
}
