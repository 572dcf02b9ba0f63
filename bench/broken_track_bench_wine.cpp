// broken_track_bench_wine <dll> <empty|random> [seconds]: the real DLL under
// Wine in the simulated game, wanted at two stars, with one Low track that
// real MCI cannot play: a zero-byte low\empty.wav, or a low\broken.mp3 of
// random bytes. Frames run on the real clock, about one per millisecond;
// prints the longest of all frames (the failing one included), the failing
// frame, the longest after it, how many frames were slow and what the
// module said (ZARVO_BENCH_VERBOSE=1: the slow frames, the log and the
// notifications too).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cheat_input_stub.h"
#include "file_bytes.h"
#include "game_folder.h"
#include "host_services.h"
#include "module_mapper.h"
#include "real_clock_host.h"
#include "simulated_game.h"
#include "wine_clock.h"

namespace {

using namespace zarvo::win_host;

void write_file(std::wstring const& path, std::vector<unsigned char> const& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    if (!bytes.empty()) WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || (std::strcmp(argv[2], "empty") != 0 && std::strcmp(argv[2], "random") != 0)) {
        std::fprintf(stderr, "usage: broken_track_bench_wine <dll> <empty|random> [seconds]\n");
        return 2;
    }
    bool const empty = std::strcmp(argv[2], "empty") == 0;
    double const seconds = argc > 3 ? std::atof(argv[3]) : 5.0;
    constexpr double kSlowMs = 10;  // well above an idle frame, well below an open

    LoadLibraryW(L"user32.dll");  // every game process has it
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring const folder = std::wstring(temp) + L"zarvo-broken-track\\";
    remove_tree(folder);
    std::wstring const tracks = folder + L"mods\\zarvo-velmora\\tracks\\";
    for (std::wstring part : {folder, folder + L"mods\\", folder + L"mods\\zarvo-velmora\\", tracks, tracks + L"low\\"})
        CreateDirectoryW(part.c_str(), nullptr);
    std::vector<unsigned char> bytes;
    if (!empty) {
        unsigned state = 12345;
        for (int i = 0; i < 64 * 1024; ++i) {
            state = state * 1103515245u + 12345u;
            bytes.push_back(static_cast<unsigned char>(state >> 16));
        }
    }
    write_file(tracks + (empty ? L"low\\empty.wav" : L"low\\broken.mp3"), bytes);
    set_game_executable(folder + L"game.exe");

    auto module = map_with_real_clock(widen(argv[1]));
    if (!module) {
        std::fprintf(stderr, "bench: %s\n", module.error().c_str());
        return 1;
    }
    zarvo::HostLink* link = module->link;
    zarvo::sim::SimulatedGame game;
    game.install(*link);
    game.spawn_player();
    game.set_wanted_level(2);

    using Hook = uint64_t (*)(uint64_t, uint64_t, uint64_t, uint64_t);
    auto hook = reinterpret_cast<Hook>(module->mapped.export_address("zarvo_input_hook"));
    // A failure is the frame that logs a failed open, or a track found not
    // playing at its first poll (the line the old module never wrote, so it
    // falls back to the first failed open or the first restart).
    auto is_failure = [](std::string const& line) {
        return line.find("velmora: mciSendStringW failed") != std::string::npos ||
               line.find("was not playing at its first status poll") != std::string::npos;
    };
    std::vector<double> frames, starts;
    size_t first_failure = SIZE_MAX, lines_seen = 0, plays = 0, failures = 0;
    double const start = now_ms();
    while (now_ms() - start < seconds * 1000) {
        double before = now_ms();
        hook(0, 0, 0, 0);
        frames.push_back(now_ms() - before);
        starts.push_back(before - start);
        std::vector<std::string> lines = module->host->debug_lines();
        for (; lines_seen < lines.size(); ++lines_seen) {
            std::string const& line = lines[lines_seen];
            bool restart = line.find("velmora: playing ") != std::string::npos && plays++ > 0;
            if (is_failure(line)) ++failures;
            if ((is_failure(line) || restart) && first_failure == SIZE_MAX) first_failure = frames.size() - 1;
        }
        Sleep(1);
    }

    size_t slow = 0;
    for (double frame : frames) slow += frame > kSlowMs;
    double longest = frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end());
    double longest_after = 0;
    for (size_t i = first_failure == SIZE_MAX ? frames.size() : first_failure + 1; i < frames.size(); ++i)
        longest_after = std::max(longest_after, frames[i]);
    double const failing = first_failure == SIZE_MAX ? 0 : frames[first_failure];
    std::printf("broken_track_bench_wine (%s): longest frame %.1f ms over all %zu frames in %.1f s, the failing "
                "frame included (it took %.1f ms, at %.0f ms); longest after it %.1f ms; %zu frames over %.0f ms; "
                "%zu failure lines, %zu starts, %zu notifications\n",
                empty ? "zero-byte low\\empty.wav" : "random-bytes low\\broken.mp3", longest, frames.size(), seconds,
                failing, first_failure == SIZE_MAX ? -1.0 : starts[first_failure], longest_after, slow, kSlowMs,
                failures, plays, game.notifications().size());
    bool const verbose = GetEnvironmentVariableA("ZARVO_BENCH_VERBOSE", nullptr, 0) != 0;
    for (auto const& note : game.notifications())
        if (verbose) std::printf("  notification: %s\n", note.c_str());
    for (size_t i = 0; i < frames.size(); ++i)
        if (frames[i] > kSlowMs && verbose) std::printf("  slow frame at %.0f ms: %.1f ms\n", starts[i], frames[i]);
    for (auto const& line : module->host->debug_lines())
        if (line.find("velmora:") != std::string::npos && verbose) std::printf("  log: %s", line.c_str());
    remove_tree(folder);
    return 0;
}
