// frames_soak <dll> <frames>: the real DLL under Wine in the simulated game,
// its hook called from two game threads and zarvo_queue_action from a third
// for <frames> frames in all, while the wanted level changes between phases
// and the soundtrack plays tone files through real MCI. Then an unload.
//
// Prints the module's live heap (through the host's alloc cells), the
// process's threads (a toolhelp snapshot) and its handles (enumerated: Wine
// answers 0 to GetProcessHandleCount) at the baseline (the module started),
// after one chase, after the frames and after the unload. Wine's own MCI is measured apart first by plays
// without the module: every open leaves registry keys behind, so keys are
// counted apart from the other handles. Exits 1 unless the module's blocks,
// the threads and the other handles are back to their baseline.
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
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
#include "testing/audio/tone.h"

using namespace zarvo::win_host;

namespace {

// The framework's own threads (the log's flusher, the focus watcher and the
// file writer), each with its thread handle and event: up from the start,
// ended by the unload.
constexpr int kFrameworkThreads = 3;

struct Census {
    std::map<std::string, int> types;
    HeapCount heap;
    int threads;
    int handles;       // all but registry keys
    int registry_keys;  // Wine's MCI opens keys it never closes, one set per open
};

Census census() {
    Census c{zarvo::win_host::handle_kinds(), module_heap(), zarvo::win_host::process_threads(), 0, 0};
    for (auto const& [type, n] : c.types) (type == "Key" ? c.registry_keys : c.handles) += n;
    return c;
}

void print(char const* what, Census const& c) {
    std::printf("frames_soak: %-32s heap %lld blocks / %lld bytes, %d threads, %d handles (and %d registry keys)\n",
                what, c.heap.blocks, c.heap.bytes, c.threads, c.handles, c.registry_keys);
}

void write_file(std::wstring const& path, std::string const& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    if (file != INVALID_HANDLE_VALUE) WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// One MCI play and close on a thread of its own, as the module's worker
// would: what Wine keeps after it is Wine's, not the module's.
void play_without_the_module(std::wstring const& file) {
    HMODULE winmm = LoadLibraryW(L"winmm.dll");
    using SendFn = DWORD(WINAPI*)(wchar_t const*, wchar_t*, UINT, HWND);
    auto send = reinterpret_cast<SendFn>(GetProcAddress(winmm, "mciSendStringW"));
    if (send == nullptr) return;
    std::thread([&] {
        wchar_t answer[128];
        std::wstring open = L"open \"" + file + L"\" type mpegvideo alias probe wait";
        for (std::wstring command : {open, std::wstring(L"setaudio probe volume to 500"), std::wstring(L"play probe"),
                                     std::wstring(L"status probe mode"), std::wstring(L"stop probe wait"),
                                     std::wstring(L"close probe wait"), std::wstring(L"close all wait")})
            send(command.c_str(), answer, 128, nullptr);
    }).join();
}

// Game threads that run phases of frames on command and wait in between,
// so the game changes only while no frame runs and the same two threads
// call the hook all along.
class GameThreads {
public:
    GameThreads(HostServices& host, void* hook) : host_(host), hook_(hook) {
        for (int index : {0, 1}) threads_.emplace_back([this, index] { run(index); });
    }
    ~GameThreads() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        for (auto& t : threads_) t.join();
    }
    // `frames` hook calls split between the two threads, the first one
    // moving the clock 16 ms a frame; with `only` set, all of them on that
    // thread, which moves the clock. Returns when done.
    void phase(int frames, int only = -1) {
        std::unique_lock lock(mutex_);
        only_ = only;
        frames_each_ = only < 0 ? frames / 2 : frames;
        running_ = 2;
        ++phase_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return running_ == 0; });
    }

private:
    void run(int index) {
        int seen = 0;
        for (;;) {
            int frames;
            bool keeps_time;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return quit_ || phase_ != seen; });
                if (quit_) return;
                seen = phase_;
                frames = only_ < 0 || only_ == index ? frames_each_ : 0;
                keeps_time = only_ < 0 ? index == 0 : only_ == index;
            }
            for (int i = 0; i < frames; ++i) {
                (void)call_through_and_check(hook_, GetTickCount64());
                if (keeps_time) host_.advance_micros(16'000);
                ++frames_done;
            }
            {
                std::lock_guard lock(mutex_);
                --running_;
            }
            changed_.notify_all();
        }
    }

public:
    std::atomic<long> frames_done{0};

private:
    HostServices& host_;
    void* hook_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int phase_ = 0, frames_each_ = 0, running_ = 0, only_ = -1;
    bool quit_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: frames_soak <dll> <frames>\n");
        return 2;
    }
    int const frames = std::atoi(argv[2]);
    LoadLibraryW(L"user32.dll");  // every game process has it

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring const game = std::wstring(temp) + L"zarvo-soak-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    remove_tree(game);
    for (wchar_t const* folder : {L"", L"mods", L"mods\\zarvo-velmora", L"mods\\zarvo-velmora\\tracks",
                                  L"mods\\zarvo-velmora\\tracks\\low", L"mods\\zarvo-velmora\\tracks\\high"})
        CreateDirectoryW((game + folder).c_str(), nullptr);
    zarvo::testing::Tone tone;
    tone.seconds = 3;  // short tracks: the chase moves on from one to the next
    std::wstring const tracks = game + L"mods\\zarvo-velmora\\tracks\\";
    for (auto [file, hz] : {std::pair{L"calm.wav", 440.0}, {L"low\\low.wav", 330.0}, {L"high\\high.wav", 660.0}}) {
        tone.frequency = hz;
        write_file(tracks + file, zarvo::testing::tone_wav(tone));
    }
    set_game_executable(game + L"game.exe");

    // What the module's key snapshot asks of user32, asked once beforehand.
    {
        DWORD process = 0;
        GetWindowThreadProcessId(GetForegroundWindow(), &process);
        (void)GetAsyncKeyState(VK_F10);
    }
    // What the module's pad reading loads, loaded and asked once beforehand.
    if (HMODULE xinput = LoadLibraryW(L"xinput1_4.dll")) {
        using GetStateFn = DWORD(WINAPI*)(DWORD, void*);
        if (auto get_state = reinterpret_cast<GetStateFn>(GetProcAddress(xinput, "XInputGetState"))) {
            unsigned char state[16] = {};
            for (DWORD pad = 0; pad < 4; ++pad) get_state(pad, state);
        }
    }
    // The test's own thread library, used once beforehand as the game
    // threads will use it: its first waits make objects it keeps.
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
        std::thread waker([&] {
            std::lock_guard lock(mutex);
            done = true;
            changed.notify_all();
        });
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return done; });
        lock.unlock();
        waker.join();
    }
    Census const before_mci = census();
    play_without_the_module(tracks + L"calm.wav");
    Census const baseline = census();
    // Wine's own MCI, measured apart: what a second play without the module
    // leaves is what every play of the module's worker will leave too.
    play_without_the_module(tracks + L"calm.wav");
    Census const second_play = census();
    print("before any MCI", before_mci);
    print("one MCI play without the module", baseline);
    print("a second play without the module", second_play);

    auto mapped = MappedModule::map_file(widen(argv[1]));
    if (!mapped) {
        std::fprintf(stderr, "frames_soak: %s\n", mapped.error().c_str());
        return 1;
    }
    HostOptions options;
    options.cheat_input_next = cheat_input_stub_address();
    options.game_timestamp = 0x6AF783D4;
    auto host = HostServices::create(options);
    if (!host) return 1;
    count_module_heap((*host)->cells());
    (*host)->cells().module_file_name = game_executable_cell();
    auto* link = static_cast<zarvo::HostLink*>(mapped->export_address("ZARVO_LINK"));
    if (!(*host)->fill(link)) return 1;
    zarvo::sim::SimulatedGame simulated;
    simulated.install(*link);
    simulated.spawn_player();
    void* hook = mapped->export_address("zarvo_input_hook");
    using QueueFn = int32_t (*)(char const*, uint64_t);
    auto queue = reinterpret_cast<QueueFn>(mapped->export_address("zarvo_queue_action"));
    using UnloadFn = int32_t (*)();
    auto unload = reinterpret_cast<UnloadFn>(mapped->export_address("zarvo_unload"));

    std::atomic<long> accepted{0}, wrong{0};
    GameThreads game_threads(**host, hook);
    // A phase of frames with the wanted level given, and the queue's third
    // thread running: a skip every 100 frames of a chase, unknown and broken
    // names at every frame. Paced by the frames, so a loaded machine does not pile up
    // skips the frames never get to.
    auto phase = [&](int level, int phase_frames) {
        simulated.set_wanted_level(level);
        std::atomic<bool> stop{false};
        std::thread queuer([&] {
            for (long seen = game_threads.frames_done.load(); !stop.load();) {
                long now = game_threads.frames_done.load();
                if (now == seen) {
                    Sleep(0);
                    continue;
                }
                // Skips while free would start test playback, which no
                // escape ends: only in a chase.
                bool skip = level > 0 && now / 100 != seen / 100;
                seen = now;
                int32_t code = skip ? queue("next_track", 10) : queue("ghost", 5);
                if (code == 0) ++accepted;
                else if (code != -1) ++wrong;
                if (queue("\xFF", 1) != -4) ++wrong;
            }
        });
        game_threads.phase(phase_frames);
        stop = true;
        queuer.join();
        game_threads.phase(20);  // what is still queued runs at this level
    };
    // Frames with the player free and no queue: the last fade ends and the
    // queue drains, so each census sees the same state.
    int const settle = 600;
    // The baseline: the module started (its log open, its start hook's scan
    // done, Wine's objects for its first calls made), the game threads up,
    // each of them home once (so the module knows both), nothing played yet.
    game_threads.phase(settle);
    game_threads.phase(60, 1);
    game_threads.phase(60, 0);
    Census const started = census();
    int const levels[] = {2, 0, 4, 1, 0, 3, 5, 0, 2, 0};
    int const per_phase = (frames - 3 * settle) / 10;
    // One chase first: every list the module keeps has grown to its size.
    phase(levels[0], per_phase);
    phase(levels[1], per_phase);
    simulated.set_wanted_level(0);
    game_threads.phase(settle);
    Census const steady = census();
    for (size_t i = 2; i < std::size(levels); ++i) phase(levels[i], per_phase);
    simulated.set_wanted_level(0);
    game_threads.phase(settle);
    Census const end = census();
    int32_t unloaded = unload();
    Census const after = census();

    print("started: the baseline", started);
    print("steady, after one chase", steady);
    print("after the frames", end);
    print("after the unload", after);
    std::printf("frames_soak: %d frames, %ld queued actions accepted, %ld wrong answers, unload answered %d, "
                "%zu game-rule violations\n",
                frames, accepted.load(), wrong.load(), unloaded, simulated.violations().size());

    // Every handle type back to the baseline once Wine's own share of the
    // plays since is taken off (the plays are counted by the keys they left),
    // less the log file the unload closes.
    auto count = [](Census const& c, std::string const& type) {
        auto found = c.types.find(type);
        return found == c.types.end() ? 0 : found->second;
    };
    int const keys_per_play = second_play.registry_keys - baseline.registry_keys;
    int const plays = keys_per_play > 0 ? (after.registry_keys - started.registry_keys) / keys_per_play : 0;
    std::printf("frames_soak: Wine's MCI keeps %d registry keys and %d other handles a play; %d plays\n", keys_per_play,
                second_play.handles - baseline.handles, plays);
    bool handles_back = (after.registry_keys - started.registry_keys) == plays * keys_per_play;
    std::map<std::string, int> types = after.types;
    types.insert(started.types.begin(), started.types.end());
    for (auto const& [type, ignored] : types) {
        if (type == "Key") continue;
        int wine = plays * (count(second_play, type) - count(baseline, type));
        int module = count(after, type) - count(started, type) - wine;
        // The log, open at the baseline, is closed by the unload, and so are
        // the framework's own threads (the log's flusher, the focus watcher,
        // the file writer) with their events.
        int const closed_by_unload = type == "File"                       ? -1
                                     : type == "Thread" || type == "Event" ? -kFrameworkThreads
                                                                           : 0;
        if (module != closed_by_unload) {
            handles_back = false;
            std::printf("frames_soak:   %s handles: %d at the baseline, %d after the unload, %d of them Wine's: %+d\n",
                        type.c_str(), count(started, type), count(after, type), wine, module);
        }
    }
    // No more of the module's blocks than at the baseline: what the frames
    // leave differs only in the state they end in (a track still set, a
    // list's capacity) and the unload ends playback; a leak would stay. The
    // MCI worker gone.
    // Threads: the unload ends the MCI worker, the module's one thread. Wine's
    // own pools may have grown by one during the frames (seen on two cores),
    // which is Wine's, not the module's.
    // The framework's own threads, running at the baseline, end with it.
    int const expected_threads = started.threads - kFrameworkThreads;
    bool const worker_ended =
        after.threads == end.threads - 1 - kFrameworkThreads || after.threads == expected_threads;
    bool const threads_back =
        worker_ended && after.threads - expected_threads <= 1 && after.threads >= expected_threads;
    if (after.threads != expected_threads)
        std::printf("frames_soak: %d threads after the unload, %d at the baseline, %d before the unload\n",
                    after.threads, started.threads, end.threads);
    bool ok = after.heap.blocks <= started.heap.blocks && threads_back && handles_back &&
              unloaded == 0 &&
              wrong.load() == 0 && simulated.violations().empty();
    std::printf("frames_soak: %s\n", ok ? "back to the baseline" : "NOT back to the baseline");
    if (!ok) {
        // The module's last words but the queue's, for whoever reads the failure.
        auto log = read_file_bytes(game + L"zarvo.log");
        std::string text = log ? std::string(log->begin(), log->end()) : std::string();
        std::vector<std::string> lines;
        for (size_t at = 0, end; at < text.size(); at = end + 1) {
            end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(at, end - at);
            if (line.find("`ghost`") == std::string::npos) lines.push_back(line);
        }
        std::printf("frames_soak: the log's end:\n");
        for (size_t i = lines.size() > 30 ? lines.size() - 30 : 0; i < lines.size(); ++i)
            std::printf("%s\n", lines[i].c_str());
    }
    remove_tree(game);
    return ok ? 0 : 1;
}
