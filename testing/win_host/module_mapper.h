// Maps a module from its file bytes the way a host loader does, without the
// system loader: every mapping is a fresh copy with its own static state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "result.h"

namespace zarvo::win_host {

using pe::Result;

class MappedModule {
public:
    // Reads the file, then maps it as map_image does.
    static Result<MappedModule> map_file(std::wstring const& path);
    // Refuses images that need a loader's help: imports of any kind, TLS,
    // relocation types other than DIR64/ABSOLUTE.
    static Result<MappedModule> map_image(std::span<std::uint8_t const> file);

    MappedModule() = default;
    MappedModule(MappedModule&& other) noexcept { *this = std::move(other); }
    MappedModule& operator=(MappedModule&& other) noexcept;
    MappedModule(MappedModule const&) = delete;
    MappedModule& operator=(MappedModule const&) = delete;
    ~MappedModule() { unmap(); }

    bool mapped() const { return base_ != nullptr; }
    std::uint8_t* base() const { return base_; }
    std::size_t size() const { return size_; }
    bool at_preferred_base() const { return at_preferred_base_; }

    // Address of a named export in this copy, or null. Loader forwarders have
    // no address here and give null too.
    void* export_address(std::string_view name) const;
    std::vector<std::string> export_names() const;

    // Deregisters the unwind data and releases the memory. Safe to repeat.
    void unmap();

private:
    struct ExportEntry {
        std::string name;
        std::uint32_t rva;  // 0 for a forwarder
    };

    std::uint8_t* base_ = nullptr;
    std::size_t size_ = 0;
    bool at_preferred_base_ = false;
    void* function_table_ = nullptr;  // registered RUNTIME_FUNCTION array, if any
    std::vector<ExportEntry> exports_;
};

}  // namespace zarvo::win_host
