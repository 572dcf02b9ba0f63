// The system loader's route: the module file is copied to a unique name so
// that every load is a fresh copy (the loader would hand back the module it
// already has for a name it knows).
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "result.h"

namespace zarvo::win_host {

class LoadedModule {
public:
    static pe::Result<LoadedModule> load_copy(std::wstring const& path);

    LoadedModule() = default;
    LoadedModule(LoadedModule&& other) noexcept { *this = std::move(other); }
    LoadedModule& operator=(LoadedModule&& other) noexcept;
    LoadedModule(LoadedModule const&) = delete;
    LoadedModule& operator=(LoadedModule const&) = delete;
    ~LoadedModule() { unload(); }

    bool loaded() const { return module_ != nullptr; }
    void* handle() const { return module_; }
    std::wstring const& copy_path() const { return copy_path_; }
    void* export_address(std::string_view name) const;

    // FreeLibrary, then deletes the copy. Safe to repeat.
    void unload();

private:
    void* module_ = nullptr;
    std::wstring copy_path_;
};

}  // namespace zarvo::win_host
