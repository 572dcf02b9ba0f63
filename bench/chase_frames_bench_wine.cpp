// chase_frames_bench_wine <dll> [--verbose]: the real DLL under Wine in the
// simulated game, with real MCI, over a scripted chase: an idle stretch, the
// first start, tier changes, skips, a fade, a fade cut short by a new wanted
// level, previews from the menu's track browser, and tiers whose only track
// is a zero-byte file, an MP3 of random bytes or a file gone since the scan,
// and two changes from the menu that save the settings.
// Frames run on the real clock, about one per millisecond. For each stretch:
// every frame's time (none left out), the longest and the 99th percentile,
// beside the idle stretch's longest; the target is the idle longest + 2 ms.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cheat_input_stub.h"
#include "file_bytes.h"
#include "game_folder.h"
#include "host_services.h"
#include "module_mapper.h"
#include "real_clock_host.h"
#include "movie_store.h"
#include "simulated_game.h"
#include "testing/audio/tone.h"
#include "wine_clock.h"

namespace {

using namespace zarvo::win_host;

constexpr double kMarginMs = 2.0;
constexpr uint8_t kF10 = 0x79, kDown = 0x28, kEnter = 0x0D, kEscape = 0x1B;

// The CPU time of this thread: a slow frame that used little of it waited
// (for a lock, the system, or a processor).
double thread_cpu_ms() {
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    auto ms = [](FILETIME t) { return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10'000.0; };
    return ms(kernel) + ms(user);
}

void write_file(std::wstring const& path, std::string const& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    if (!bytes.empty()) WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

std::string random_bytes(size_t size) {
    std::string out;
    unsigned state = 12345;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        out += static_cast<char>(state >> 16);
    }
    return out;
}

struct Stretch {
    std::string name;
    std::vector<double> frames;
    size_t starts = 0, failures = 0;
    double longest() const { return frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end()); }
    double p99() const {
        if (frames.empty()) return 0;
        std::vector<double> sorted = frames;
        std::sort(sorted.begin(), sorted.end());
        size_t index = size_t(std::ceil(0.99 * double(sorted.size()))) - 1;
        return sorted[std::min(index, sorted.size() - 1)];
    }
};

class Bench {
public:
    Bench(HostServices& host, zarvo::sim::SimulatedGame& game, void* hook) : host_(host), game_(game) {
        hook_ = reinterpret_cast<Hook>(hook);
    }

    // One frame through the hook, timed, then about a millisecond of sleep.
    void frame(Stretch* into) {
        double const cpu_before = verbose_ ? thread_cpu_ms() : 0;
        double before = now_ms();
        hook_(0, 0, 0, 0);
        double took = now_ms() - before;
        double const cpu = verbose_ ? thread_cpu_ms() - cpu_before : 0;
        // The simulated game's records of calls, emptied outside the timed
        // call: left to grow, their reallocations (megabytes after a few
        // seconds of menu frames) would be timed as the next frames' cost.
        game_.clear_command_calls();
        game_.clear_disabled_controls();
        if (store_ != nullptr) store_->clear_root_calls();
        std::vector<std::string> lines = host_.debug_lines();
        for (; lines_seen_ < lines.size(); ++lines_seen_) {
            std::string const& line = lines[lines_seen_];
            if (verbose_) std::printf("    %8.0f ms  %s", before - t0_, line.c_str());
            if (into == nullptr) continue;
            if (line.find("velmora: playing ") != std::string::npos) ++into->starts;
            if (line.find("velmora: mciSendStringW failed") != std::string::npos ||
                line.find("skipped until the folder is reloaded") != std::string::npos)
                ++into->failures;
        }
        if (into != nullptr) into->frames.push_back(took);
        if (verbose_ && took > 2.0)
            std::printf("    %8.0f ms  slow frame: %.2f ms (%.2f ms on this thread's clock)\n", before - t0_, took, cpu);
        Sleep(1);
    }
    // Frames for `ms`; `at(elapsed)` runs before each frame.
    void run(Stretch* into, double ms, std::function<void(double)> const& at = {}) {
        double start = now_ms();
        while (now_ms() - start < ms) {
            if (at) at(now_ms() - start);
            frame(into);
        }
    }
    // A key held for 60 ms of frames, then released for 60 ms: past the
    // menu's bounce window either way.
    void tap(Stretch* into, uint8_t vk) {
        game_.press_key(vk);
        run(into, 60);
        game_.release_key(vk);
        run(into, 60);
    }
    bool verbose_ = false;
    double t0_ = now_ms();
    zarvo::sim::MovieStore* store_ = nullptr;

private:
    using Hook = uint64_t (*)(uint64_t, uint64_t, uint64_t, uint64_t);
    HostServices& host_;
    zarvo::sim::SimulatedGame& game_;
    Hook hook_;
    size_t lines_seen_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: chase_frames_bench_wine <dll> [--verbose]\n");
        return 2;
    }
    bool const verbose = argc > 2 && std::strcmp(argv[2], "--verbose") == 0;

    LoadLibraryW(L"user32.dll");  // every game process has it
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring const folder = std::wstring(temp) + L"zarvo-chase-frames\\";
    remove_tree(folder);
    std::wstring const tracks = folder + L"mods\\zarvo-velmora\\tracks\\";
    for (std::wstring part : {folder, folder + L"mods\\", folder + L"mods\\zarvo-velmora\\", tracks, tracks + L"low\\",
                              tracks + L"mid\\", tracks + L"high\\"})
        CreateDirectoryW(part.c_str(), nullptr);
    zarvo::testing::Tone tone;
    tone.seconds = 20;
    auto tone_at = [&](double hz) {
        zarvo::testing::Tone t = tone;
        t.frequency = hz;
        return zarvo::testing::tone_wav(t);
    };
    write_file(tracks + L"calm.wav", tone_at(440));
    write_file(tracks + L"low\\low-a.wav", tone_at(330));
    write_file(tracks + L"low\\low-b.wav", tone_at(495));
    write_file(tracks + L"mid\\mid.wav", tone_at(550));
    write_file(tracks + L"high\\high.wav", tone_at(660));
    write_file(folder + L"zarvo.toml", "[mod]\nfade_out_ms = \"2500\"\n");
    set_game_executable(folder + L"game.exe");

    auto module = map_with_real_clock(widen(argv[1]));
    if (!module) {
        std::fprintf(stderr, "bench: %s\n", module.error().c_str());
        return 1;
    }
    zarvo::HostLink* link = module->link;
    zarvo::sim::SimulatedGame game;
    game.install(*link);
    zarvo::sim::MovieStore store{game};
    using QueueAction = int32_t (*)(char const*, uint64_t);
    auto queue = [fn = reinterpret_cast<QueueAction>(module->mapped.export_address("zarvo_queue_action"))](char const* name) {
        fn(name, std::strlen(name));
    };

    Bench bench(*module->host, game, module->mapped.export_address("zarvo_input_hook"));
    bench.verbose_ = verbose;
    bench.store_ = &store;
    std::vector<Stretch> stretches;
    auto stretch = [&](char const* name) -> Stretch* {
        stretches.push_back({name, {}});
        return &stretches.back();
    };
    stretches.reserve(16);

    // Start-up, the player's arrival and the folder scan: not a chase frame.
    bench.run(nullptr, 200);
    game.spawn_player();
    bench.run(nullptr, 500);

    Stretch* idle = stretch("idle (wanted 0, nothing plays)");
    bench.run(idle, 3000);

    game.set_wanted_level(2);
    bench.run(stretch("first start (2 stars, winmm's first use)"), 2000);
    game.set_wanted_level(4);
    bench.run(stretch("tier change to High (4 stars)"), 1500);
    game.set_wanted_level(3);
    bench.run(stretch("tier change to Mid (3 stars)"), 1500);
    game.set_wanted_level(2);
    bench.run(stretch("skips (next_track three times)"), 2000, [&, done = 0](double t) mutable {
        if (done < 3 && t >= 300.0 + 500.0 * done) {
            queue("next_track");
            ++done;
        }
    });
    game.set_wanted_level(0);
    bench.run(stretch("fade out over 2.5 s, then the stop"), 3200);
    game.set_wanted_level(2);
    bench.run(nullptr, 1500);
    bench.run(stretch("fade cut short: 0 stars, then 4 stars 1 s in"), 2500, [&](double t) {
        game.set_wanted_level(t < 1000 ? 0 : 4);
    });

    // The menu: F10, the scene loaded, Browse Tracks (row 9), two previews.
    game.set_wanted_level(0);
    bench.run(nullptr, 3200);  // the chase music fades out first
    Stretch* previews = stretch("menu: track browser, two previews");
    bench.tap(previews, kF10);
    for (auto const& scene : store.scenes()) store.set_loaded(scene.id);
    bench.run(previews, 200);
    for (int i = 0; i < 9; ++i) bench.tap(previews, kDown);
    bench.tap(previews, kEnter);  // the browser
    bench.tap(previews, kEnter);  // preview its first track
    bench.run(previews, 700);
    bench.tap(previews, kDown);
    bench.tap(previews, kEnter);  // preview the second
    bench.run(previews, 700);
    bench.tap(previews, kEscape);
    bench.tap(previews, kEscape);
    // Test playback is stopped by switching the soundtrack off and on.
    queue("toggle_chase_ost");
    bench.run(nullptr, 3200);
    queue("toggle_chase_ost");
    bench.run(nullptr, 300);

    // Changes from the menu that save settings.toml: the Enabled row
    // (row 1) switched off and on again, then one step on the volume page.
    bench.tap(nullptr, kF10);
    bench.run(nullptr, 200);
    bench.tap(nullptr, kDown);
    Stretch* toggles = stretch("menu: soundtrack switched off, then on");
    bench.tap(toggles, kEnter);
    bench.run(toggles, 1000);
    bench.tap(toggles, kEnter);
    bench.run(toggles, 1000);
    for (int i = 0; i < 3; ++i) bench.tap(nullptr, kDown);
    bench.tap(nullptr, kEnter);  // the volume page, on the current value
    bench.tap(nullptr, kDown);
    Stretch* volume = stretch("menu: a volume step (saved)");
    bench.tap(volume, kEnter);
    bench.run(volume, 1000);
    bench.tap(nullptr, kEscape);
    bench.tap(nullptr, kEscape);
    bench.run(nullptr, 300);

    // Tiers whose only track cannot play. Low is emptied of its tones.
    DeleteFileW((tracks + L"low\\low-a.wav").c_str());
    DeleteFileW((tracks + L"low\\low-b.wav").c_str());
    struct Broken {
        char const* name;
        wchar_t const* file;
        std::string bytes;
        bool vanishes;
    } const broken[] = {
        {"zero-byte low\\empty.wav", L"low\\empty.wav", "", false},
        {"random-bytes low\\broken.mp3", L"low\\broken.mp3", random_bytes(20 * 1024), false},
        {"vanished low\\gone.wav (scanned, then deleted)", L"low\\gone.wav", tone_at(330), true},
    };
    for (auto const& b : broken) {
        write_file(tracks + b.file, b.bytes);
        queue("reload_folder");
        bench.run(nullptr, 200);
        if (b.vanishes) DeleteFileW((tracks + b.file).c_str());
        game.set_wanted_level(2);
        bench.run(stretch(b.name), 4000);
        game.set_wanted_level(0);
        bench.run(nullptr, 3200);
        DeleteFileW((tracks + b.file).c_str());
    }

    double const idle_longest = idle->longest();
    std::printf("chase_frames_bench_wine: frame times over a scripted chase, real MCI; every frame counted\n");
    std::printf("  %-50s %7s %9s %8s %7s %9s\n", "stretch", "frames", "longest", "p99", "starts", "failures");
    bool all_met = true;
    for (auto const& s : stretches) {
        bool const is_idle = &s == idle;
        bool const met = is_idle || s.longest() <= idle_longest + kMarginMs;
        all_met = all_met && met;
        std::printf("  %-50s %7zu %6.2f ms %5.2f ms %7zu %9zu   %s\n", s.name.c_str(), s.frames.size(), s.longest(),
                    s.p99(), s.starts, s.failures,
                    is_idle ? "(reference)" : met ? "met" : "NOT MET");
    }
    std::printf("chase frames: longest frame of every stretch <= idle longest %.2f ms + %.0f ms: %s\n", idle_longest,
                kMarginMs, all_met ? "met" : "NOT MET");
    std::printf("chase frames: notifications shown: %zu\n", game.notifications().size());
    if (verbose)
        for (auto const& note : game.notifications()) std::printf("  notification: %s\n", note.c_str());
    int32_t (*unload)() = reinterpret_cast<int32_t (*)()>(module->mapped.export_address("zarvo_unload"));
    int result = -1;
    for (int i = 0; i < 20 && result != 0; ++i) result = unload();
    remove_tree(folder);
    return result == 0 ? 0 : 1;
}
