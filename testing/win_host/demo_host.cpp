// zarvo_demo_host <dll> <game folder> <timeline file>: plays the host loader
// and the game for one chase. Maps the DLL, fills its link with real Windows
// services and the real clock, drives 60 frames a second in real time (MCI
// plays in real time) in the simulated game, raises and drops the wanted
// level, queues actions, unloads, and prints the module's log and the game's
// notifications.
//
// Each scripted step is written to the timeline file with the length of the
// sound capture at that moment (ZARVO_PULSE_CAPTURE, raw s16le stereo), so
// the picture drawn from the capture puts every step where it was heard.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cheat_input_stub.h"
#include "file_bytes.h"
#include "game_folder.h"
#include "host_services.h"
#include "module_mapper.h"
#include "simulated_game.h"

namespace {

using namespace zarvo::win_host;

std::string read_all(std::wstring const& path) {
    auto bytes = read_file_bytes(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// The capture's length in stereo frames, 0 without one.
uint64_t captured_frames(std::wstring const& capture) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (capture.empty() || !GetFileAttributesExW(capture.c_str(), GetFileExInfoStandard, &data)) return 0;
    return ((uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow) / 4;
}

enum class Kind { Spawn, Wanted, Action, End };
struct Step {
    int at_ms;
    Kind kind;
    int wanted;
    char const* action;
};

// A test playback of the calm root track that the soundtrack's switch fades
// out, then the chase: low heat, a volume step, high heat, the escape.
constexpr Step kScript[] = {
    {500, Kind::Spawn, 0, nullptr},
    {1000, Kind::Action, 0, "next_track"},
    {3500, Kind::Action, 0, "toggle_chase_ost"},
    {6500, Kind::Action, 0, "toggle_chase_ost"},
    {7000, Kind::Wanted, 2, nullptr},
    {10000, Kind::Action, 0, "volume_down"},
    {12000, Kind::Wanted, 4, nullptr},
    {16000, Kind::Wanted, 0, nullptr},
    {20000, Kind::End, 0, nullptr},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: zarvo_demo_host <dll> <game folder> <timeline file>\n");
        return 2;
    }
    std::wstring folder = widen(argv[2]);
    if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    CreateDirectoryW(folder.c_str(), nullptr);
    set_game_executable(folder + L"game.exe");

    std::wstring capture;
    if (char const* unix_path = std::getenv("ZARVO_PULSE_CAPTURE")) {
        capture = L"Z:" + widen(unix_path);  // Wine sees the Linux root as Z:
        for (auto& c : capture) c = c == L'/' ? L'\\' : c;
    } else {
        std::printf("demo: no ZARVO_PULSE_CAPTURE: nothing is recorded\n");
    }
    std::FILE* timeline = std::fopen(argv[3], "w");
    if (timeline == nullptr) {
        std::fprintf(stderr, "demo: cannot write %s\n", argv[3]);
        return 1;
    }

    auto mapped = MappedModule::map_file(widen(argv[1]));
    if (!mapped) {
        std::fprintf(stderr, "demo: %s\n", mapped.error().c_str());
        return 1;
    }
    HostOptions options;
    options.cheat_input_next = cheat_input_stub_address();
    options.game_timestamp = 0x6AF783D4;
    options.real_clock = true;
    auto host = HostServices::create(options);
    if (!host) {
        std::fprintf(stderr, "demo: %s\n", host.error().c_str());
        return 1;
    }
    (*host)->cells().module_file_name = game_executable_cell();
    auto* link = static_cast<zarvo::HostLink*>(mapped->export_address("ZARVO_LINK"));
    if (auto filled = (*host)->fill(link); !filled) {
        std::fprintf(stderr, "demo: %s\n", filled.error().c_str());
        return 1;
    }
    zarvo::sim::SimulatedGame game;
    game.install(*link);
    // The system loader never sees this module; user32 is in every game
    // process, and the framework finds its keyboard functions there.
    LoadLibraryW(L"user32.dll");

    using Hook = uint64_t (*)(uint64_t, uint64_t, uint64_t, uint64_t);
    using Unload = int32_t (*)();
    using QueueAction = int32_t (*)(char const*, uint64_t);
    auto hook = reinterpret_cast<Hook>(mapped->export_address("zarvo_input_hook"));
    auto unload = reinterpret_cast<Unload>(mapped->export_address("zarvo_unload"));
    auto queue_action = reinterpret_cast<QueueAction>(mapped->export_address("zarvo_queue_action"));

    LARGE_INTEGER frequency, start;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    auto elapsed_ms = [&] {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return int((now.QuadPart - start.QuadPart) * 1000 / frequency.QuadPart);
    };

    int frames = 0, forwarded = 0, refused = 0;
    bool running = true;
    for (Step const* step = kScript; running;) {
        int now = elapsed_ms();
        for (; step->at_ms <= now && running; ++step) {
            std::string what;
            switch (step->kind) {
                case Kind::Spawn:
                    game.spawn_player();
                    what = "spawn";
                    break;
                case Kind::Wanted:
                    game.set_wanted_level(step->wanted);
                    what = "wanted " + std::to_string(step->wanted);
                    break;
                case Kind::Action: {
                    int32_t code = queue_action(step->action, std::strlen(step->action));
                    refused += code != 0;
                    what = std::string("action ") + step->action;
                    if (code != 0) what += " refused " + std::to_string(code);
                    break;
                }
                case Kind::End:
                    running = false;
                    what = "end";
                    break;
            }
            std::fprintf(timeline, "%llu %d %s\n", static_cast<unsigned long long>(captured_frames(capture)), now,
                         what.c_str());
            std::printf("demo: %6.3f s  %s\n", now / 1000.0, what.c_str());
        }
        if (!running) break;
        if (hook(frames, 0, 0, 0) == kCheatInputResult) ++forwarded;
        ++frames;
        Sleep(16);
    }
    int32_t unloaded = unload();
    std::fclose(timeline);

    std::printf("demo: %d frames through zarvo_input_hook, %d reached the game's handler; zarvo_unload -> %d\n",
                frames, forwarded, unloaded);
    std::printf("demo: the module's log (%s\\zarvo.log):\n", argv[2]);
    std::fputs(read_all(folder + L"zarvo.log").c_str(), stdout);
    std::printf("demo: notifications in the game's feed:\n");
    for (auto const& text : game.notifications()) std::printf("  %s\n", text.c_str());
    for (auto const& text : game.violations()) std::printf("demo: the game saw a bad call: %s\n", text.c_str());
    return forwarded == frames && unloaded == 0 && refused == 0 && game.violations().empty() ? 0 : 1;
}
