/*
 * Copies a module file into the temp folder under a fresh name, loads that copy through the system
 * loader, and later frees the module and deletes the copy. One object owns both the module handle
 * and the file, and a move hands over the two together. Freeing comes before deleting because
 * Windows will not delete an image file that is still mapped.
 */
#include "loaded_module.h"

#include <windows.h>

#include <atomic>

#include "file_bytes.h"

namespace zarvo::win_host {

namespace {

std::wstring unique_copy_path(std::wstring const& source) {
    static std::atomic<unsigned> counter{0};
    wchar_t folder[MAX_PATH + 1] = {};
    DWORD const length = GetTempPathW(MAX_PATH + 1, folder);
    std::wstring path = length != 0 ? std::wstring(folder, length) : L".\\";
    std::size_t const slash = source.find_last_of(L"\\/");
    std::wstring const stem = source.substr(slash == std::wstring::npos ? 0 : slash + 1);
    // The process id separates hosts running at once and the counter separates loads within one
    // host. The source's file name goes last, so the copy keeps its extension.
    path += L"zhost_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(counter.fetch_add(1)) + L"_" +
            std::to_wstring(GetTickCount64()) + L"_" + stem;
    return path;
}

}  // namespace

LoadedModule& LoadedModule::operator=(LoadedModule&& other) noexcept {
    if (this != &other) {
        unload();
        module_ = std::exchange(other.module_, nullptr);
        copy_path_ = std::move(other.copy_path_);
        other.copy_path_.clear();
    }
    return *this;
}

pe::Result<LoadedModule> LoadedModule::load_copy(std::wstring const& path) {
    LoadedModule module;
    module.copy_path_ = unique_copy_path(path);
    if (!CopyFileW(path.c_str(), module.copy_path_.c_str(), TRUE)) {
        // Clearing the path keeps the destructor from deleting a file that this call did not
        // create, such as one that already had the name.
        DWORD const error = GetLastError();
        module.copy_path_.clear();
        return pe::Error{"cannot copy " + narrow(path) + ", error " + std::to_string(error)};
    }
    module.module_ = LoadLibraryExW(module.copy_path_.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module.module_)
        return pe::Error{"LoadLibraryExW(" + narrow(module.copy_path_) + ") failed, error " +
                         std::to_string(GetLastError())};
    return module;
}

void* LoadedModule::export_address(std::string_view name) const {
    if (!module_) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module_), std::string(name).c_str()));
}

void LoadedModule::unload() {
    if (module_) FreeLibrary(static_cast<HMODULE>(module_));
    if (!copy_path_.empty()) DeleteFileW(copy_path_.c_str());
    module_ = nullptr;
    copy_path_.clear();
}

}  // namespace zarvo::win_host
