// zarvo_demo_host <dll> <game folder>: plays the host loader for one session.
// Maps the DLL, fills its link with real Windows services and a stepped
// clock, routes frames through zarvo_input_hook at 60 per second of game
// time, unloads the copy as a hot-reload host would, and prints the log the
// module wrote into the game folder.
#include <windows.h>

#include <cstdio>
#include <string>

#include "cheat_input_stub.h"
#include "file_bytes.h"
#include "host_services.h"
#include "module_mapper.h"

namespace {

using namespace zarvo::win_host;

std::wstring g_executable;

uint32_t WINAPI game_executable_name(void*, char16_t* buffer, uint32_t size) {
    size_t n = std::min<size_t>(g_executable.size(), size - 1);
    for (size_t i = 0; i < n; ++i) buffer[i] = static_cast<char16_t>(g_executable[i]);
    buffer[n] = 0;
    return g_executable.size() >= size ? size : static_cast<uint32_t>(n);
}

std::string read_all(std::wstring const& path) {
    auto bytes = read_file_bytes(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zarvo_demo_host <dll> <game folder>\n");
        return 2;
    }
    std::wstring folder = widen(argv[2]);
    if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    CreateDirectoryW(folder.c_str(), nullptr);
    g_executable = folder + L"game.exe";

    auto mapped = MappedModule::map_file(widen(argv[1]));
    if (!mapped) {
        std::fprintf(stderr, "demo: %s\n", mapped.error().c_str());
        return 1;
    }
    HostOptions options;
    options.cheat_input_next = cheat_input_stub_address();
    options.game_timestamp = 0x6AF783D4;
    auto host = HostServices::create(options);
    if (!host) {
        std::fprintf(stderr, "demo: %s\n", host.error().c_str());
        return 1;
    }
    (*host)->cells().module_file_name = reinterpret_cast<zarvo::ModuleFileNameFn>(game_executable_name);
    auto* link = static_cast<zarvo::HostLink*>(mapped->export_address("ZARVO_LINK"));
    if (auto filled = (*host)->fill(link); !filled) {
        std::fprintf(stderr, "demo: %s\n", filled.error().c_str());
        return 1;
    }

    using Hook = uint64_t (*)(uint64_t, uint64_t, uint64_t, uint64_t);
    using Unload = int32_t (*)();
    auto hook = reinterpret_cast<Hook>(mapped->export_address("zarvo_input_hook"));
    auto unload = reinterpret_cast<Unload>(mapped->export_address("zarvo_unload"));

    constexpr int kFrames = 60 * 30;  // thirty seconds of game time
    int forwarded = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
        if (hook(frame, 0, 0, 0) == kCheatInputResult) ++forwarded;
        (*host)->advance_micros(16'667);
    }
    int32_t unloaded = unload();

    std::printf("demo: %d frames through zarvo_input_hook, %d reached the game's handler; zarvo_unload -> %d\n",
                kFrames, forwarded, unloaded);
    std::printf("demo: the module's log (%s\\zarvo.log):\n", argv[2]);
    std::fputs(read_all(folder + L"zarvo.log").c_str(), stdout);
    return forwarded == kFrames && unloaded == 0 ? 0 : 1;
}
