#include "module_fixture.h"

#include <atomic>
#include <cstring>

#include "file_bytes.h"
#include "game_folder.h"

namespace zarvo::wine_tests {

namespace {

// Each test is a game of its own, but the shared region outlives the modules
// of a process: the input-block time an earlier test's menu left on its own
// stepped clock would read as another mod's open menu. Cleared before each test.
class FreshInputBlock : public ::testing::EmptyTestEventListener {
    void OnTestStart(::testing::TestInfo const&) override {
        for (uintptr_t address : {0x5A5250000000ULL, 0x5A5260000000ULL, 0x5A5270000000ULL, 0x5A5280000000ULL}) {
            MEMORY_BASIC_INFORMATION info{};
            if (VirtualQuery(reinterpret_cast<void const*>(address), &info, sizeof info) != sizeof info ||
                info.State != MEM_COMMIT || info.Protect != PAGE_READWRITE)
                continue;
            auto* base = reinterpret_cast<unsigned char*>(address);
            if (std::memcmp(base, "ZRVOBUS1", 8) == 0) *reinterpret_cast<uint64_t volatile*>(base + 0x28) = 0;
        }
    }
};

bool const g_fresh_input_block = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshInputBlock);
    return true;
}();

}  // namespace

// Process ids repeat between Wine runs: the clock makes the name unique and
// anything left from an earlier run is removed first.
std::wstring new_game_folder() {
    static std::atomic<int> counter{0};
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // The counter keeps names apart when two folders are made within one clock tick. The closing
    // backslash lets callers append a relative name directly.
    std::wstring folder = std::wstring(temp) + L"zarvo-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                          std::to_wstring(now.QuadPart) + L"-" + std::to_wstring(counter++) + L"\\";
    win_host::remove_tree(folder);
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

std::wstring dll_path(std::wstring const& name) {
    wchar_t exe[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path(exe, n);
    // If the path has no separator, npos + 1 wraps to 0 and the result is just `name`.
    return path.substr(0, path.find_last_of(L"\\/") + 1) + name;
}

std::string read_text_file(std::wstring const& path) {
    auto bytes = win_host::read_file_bytes(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

bool run_frames_until(ModuleCopy& module, std::function<bool()> done, int limit_ms) {
    ULONGLONG end = GetTickCount64() + ULONGLONG(limit_ms);
    for (ULONGLONG last = GetTickCount64(); last < end;) {
        module.call_hook();
        if (done()) return true;
        Sleep(16);
        // A stepped clock follows the real one, so that what the module
        // schedules comes due while it waits; a real clock ignores it.
        ULONGLONG now = GetTickCount64();
        module.host().advance_micros(int64_t(now - last) * 1000);
        last = now;
    }
    return false;
}

HMODULE load_native_standin(wchar_t const* module_name, std::wstring const& path) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\DllOverrides", 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        key = nullptr;
    wchar_t const native[] = L"native";
    // The size of a REG_SZ value includes the terminating null: 7 wide characters, 14 bytes.
    if (key != nullptr)
        RegSetValueExW(key, module_name, 0, REG_SZ, reinterpret_cast<BYTE const*>(native), sizeof native);
    HMODULE module = LoadLibraryW(path.c_str());
    if (key != nullptr) {
        // Removed whether or not the load worked, so later loads of this name don't see the
        // override.
        RegDeleteValueW(key, module_name);
        RegCloseKey(key);
    }
    return module;
}

ModuleCopy::ModuleCopy(win_host::HostOptions options, Route route, std::wstring const& module) : route_(route) {
    // Only fields left at zero get a default, so a test can pass its own values.
    if (options.cheat_input_next == 0) options.cheat_input_next = win_host::cheat_input_stub_address();
    if (options.game_timestamp == 0) options.game_timestamp = 0x6AF783D4;
    if (route == Route::Mapped) {
        auto mapped = win_host::MappedModule::map_file(dll_path(module));
        if (!mapped) ADD_FAILURE() << "mapping failed: " << mapped.error();
        else mapped_ = std::move(mapped.value());
    } else {
        auto loaded = win_host::LoadedModule::load_copy(dll_path(module));
        if (!loaded) ADD_FAILURE() << "loading failed: " << loaded.error();
        else loaded_ = std::move(loaded.value());
    }
    auto host = win_host::HostServices::create(options);
    if (!host) {
        ADD_FAILURE() << "host: " << host.error();
        return;
    }
    host_ = std::move(host.value());
    folder_ = new_game_folder();
    // A later ModuleCopy moves this path to its own folder; a test that wants two copies to share
    // a folder must set it again.
    win_host::set_game_executable(folder_ + L"game.exe");
    host_->cells().module_file_name = win_host::game_executable_cell();
    link_ = static_cast<HostLink*>(export_address("ZARVO_LINK"));
    if (link_ == nullptr) {
        ADD_FAILURE() << "no ZARVO_LINK export";
        return;
    }
    auto filled = host_->fill(link_);
    if (!filled) ADD_FAILURE() << "fill: " << filled.error();
}

ModuleCopy::~ModuleCopy() {
    // As a host must before it discards the module: the framework's own
    // threads end with the unload. A busy answer is tried again, as another
    // thread may still be in the framework; not after the fatal path, whose
    // thread ended holding the framework, so every later unload is busy.
    bool unloaded = true;
    if (link_ != nullptr && export_address("zarvo_unload") != nullptr) {
        int32_t answer = unload();
        for (int i = 0; i < 200 && answer == -1 && host_->abort_count() == 0; ++i) {
            Sleep(50);
            answer = unload();
        }
        unloaded = answer != -1;
    }
    // A copy that never unloaded still has the framework's threads in its
    // code, calling the host's services: as a host must, it keeps the copy
    // mapped and its services alive for the rest of the process.
    if (!unloaded) {
        (void)new win_host::MappedModule(std::move(mapped_));
        (void)new win_host::LoadedModule(std::move(loaded_));
        (void)host_.release();
    }
    if (!folder_.empty()) win_host::remove_tree(folder_);
}

void* ModuleCopy::export_address(std::string const& name) const {
    return route_ == Route::Mapped ? mapped_.export_address(name) : loaded_.export_address(name);
}

void ModuleCopy::call_hook() const {
    auto differences = win_host::call_through_and_check(hook(), GetTickCount64());
    for (auto const& d : differences) ADD_FAILURE() << "hook pass-through: " << d;
}

void ModuleCopy::frame(int step_ms) {
    call_hook();
    // Widened before multiplying, since an int would overflow above 2147483 ms.
    host().advance_micros(int64_t(step_ms) * 1000);
}

void ModuleCopy::frames(int n, int step_ms) {
    for (int i = 0; i < n; ++i) frame(step_ms);
}

std::vector<std::string> ModuleCopy::log_lines(std::wstring const& relative) const {
    std::vector<std::string> lines;
    std::string text = game_file(relative);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        // A last line without CR LF is kept too; `start` then lands past the end and the loop
        // stops.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // "[ssssss.mmm] " is 13 bytes for runs under 1000000 s.
        lines.push_back(line.size() >= 13 && line[0] == '[' ? line.substr(13) : line);
        start = end + 2;
    }
    return lines;
}

void ModuleCopy::write_game_file(std::wstring const& relative, std::string const& text) const {
    HANDLE file = CreateFileW((folder_ + relative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    if (file == INVALID_HANDLE_VALUE || !WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr))
        ADD_FAILURE() << "can't write a game file";
    CloseHandle(file);
}

bool ModuleCopy::has_game_file(std::wstring const& relative) const {
    // A folder of that name counts as well.
    return GetFileAttributesW((folder_ + relative).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace zarvo::wine_tests
