// A fresh copy of the real DLL per test, mapped the way a host loader maps
// it (or loaded by the system loader), with its link filled by a host of
// real Windows services and a game folder of its own.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cheat_input_stub.h"
#include "host_services.h"
#include "loaded_module.h"
#include "module_mapper.h"

namespace zarvo::wine_tests {

enum class Route { Mapped, SystemLoader };

using HookStep = void (*)();
using EarlyInitFn = void (*)();
using UnloadFn = int32_t (*)();
using QueueActionFn = int32_t (*)(char const*, uint64_t);

// A module file beside the test program; the shipped DLL by default.
std::wstring dll_path(std::wstring const& name = L"zarvo_velmora.dll");
std::string read_text_file(std::wstring const& path);
// A new, empty folder under the temporary folder, ending with a separator.
std::wstring new_game_folder();
// Loads a stand-in for a system module by full path. Wine would put its own
// module of that name in its place: for this load only, its override says
// native.
HMODULE load_native_standin(wchar_t const* module_name, std::wstring const& path);

class ModuleCopy;
// Frames about 60 a second on the real clock, on this thread, until `done`
// or `limit_ms` have passed; whether `done` came. A copy on the stepped
// clock has it moved on by the real time that passed.
bool run_frames_until(ModuleCopy& module, std::function<bool()> done, int limit_ms);

class ModuleCopy {
public:
    // Maps a fresh copy; the game folder is a new empty folder.
    explicit ModuleCopy(win_host::HostOptions options = {}, Route route = Route::Mapped,
                        std::wstring const& module = L"zarvo_velmora.dll");
    ~ModuleCopy();

    win_host::HostServices& host() { return *host_; }
    // The log with its time stamps cut off, one entry per line.
    std::vector<std::string> log_lines(std::wstring const& relative = L"zarvo.log") const;
    HostLink* link() const { return link_; }
    void* hook() const { return export_address("zarvo_input_hook"); }
    void call_hook() const;  // through the stub caller, like the game
    // One frame through the hook, then the stepped clock moves on by `step_ms`.
    void frame(int step_ms = 16);
    void frames(int n, int step_ms = 16);
    void early_init() const { reinterpret_cast<EarlyInitFn>(export_address("zarvo_early_init"))(); }
    int32_t unload() const { return reinterpret_cast<UnloadFn>(export_address("zarvo_unload"))(); }
    int32_t queue(std::string const& name) const {
        return reinterpret_cast<QueueActionFn>(export_address("zarvo_queue_action"))(name.data(), name.size());
    }
    void set_game_table(void const* table) const {
        *static_cast<void const**>(export_address("ZARVO_GAME_TABLE")) = table;
    }

    std::wstring const& game_folder() const { return folder_; }
    // The text of a file in the game folder, empty when it is missing.
    std::string game_file(std::wstring const& relative) const { return read_text_file(folder_ + relative); }
    bool has_game_file(std::wstring const& relative) const;
    void write_game_file(std::wstring const& relative, std::string const& text) const;
    void* export_address(std::string const& name) const;

private:
    win_host::MappedModule mapped_;
    win_host::LoadedModule loaded_;
    Route route_;
    std::unique_ptr<win_host::HostServices> host_;
    HostLink* link_ = nullptr;
    std::wstring folder_;
};

}  // namespace zarvo::wine_tests
