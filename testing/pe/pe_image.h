// A read-only view of a PE32+ image file. Every field read is bounds-checked;
// a malformed file gives an error value, never a read outside the buffer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "result.h"

namespace zarvo::pe {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

// Indices into the optional header's data directories.
enum class Directory : u32 {
    Export = 0,
    Import = 1,
    Resource = 2,
    Exception = 3,
    Security = 4,
    BaseRelocation = 5,
    Debug = 6,
    Architecture = 7,
    GlobalPointer = 8,
    Tls = 9,
    LoadConfig = 10,
    BoundImport = 11,
    ImportAddressTable = 12,
    DelayImport = 13,
    ClrRuntime = 14,
};
inline constexpr u32 kDirectoryCount = 16;

inline constexpr u16 kMachineAmd64 = 0x8664;
inline constexpr u16 kFileExecutable = 0x0002;
inline constexpr u16 kFileDll = 0x2000;
inline constexpr u16 kOptionalMagicPe32Plus = 0x20B;

inline constexpr u32 kSectionExecute = 0x20000000;
inline constexpr u32 kSectionRead = 0x40000000;
inline constexpr u32 kSectionWrite = 0x80000000;

struct DataDirectory {
    u32 rva = 0;
    u32 size = 0;
    bool present() const { return rva != 0 || size != 0; }
};

struct Section {
    std::string name;
    u32 virtual_address = 0;
    u32 virtual_size = 0;
    u32 raw_offset = 0;
    u32 raw_size = 0;
    u32 characteristics = 0;

    // Bytes the section occupies in memory: a zero VirtualSize means the raw size.
    u32 mapped_size() const { return virtual_size != 0 ? virtual_size : raw_size; }
    bool contains(u32 rva) const {
        return rva >= virtual_address && rva - virtual_address < mapped_size();
    }
    bool executable() const { return (characteristics & kSectionExecute) != 0; }
    bool writable() const { return (characteristics & kSectionWrite) != 0; }
};

struct Export {
    std::string name;  // empty for an export by ordinal only
    u32 ordinal = 0;
    u32 rva = 0;
    // Set when the address points back into the export directory: the entry
    // is then the text "dll.symbol" for the loader, not code or data.
    std::optional<std::string> forwarder;
};

class PeImage {
public:
    // Validates the headers and the section table; the file is kept by value.
    static Result<PeImage> parse(std::vector<u8> file);
    static Result<PeImage> parse(std::span<u8 const> file);

    u16 machine() const { return machine_; }
    u16 characteristics() const { return characteristics_; }
    bool is_dll() const { return (characteristics_ & kFileDll) != 0; }
    u32 timestamp() const { return timestamp_; }
    u32 entry_point() const { return entry_point_; }
    u64 image_base() const { return image_base_; }
    u32 section_alignment() const { return section_alignment_; }
    u32 file_alignment() const { return file_alignment_; }
    u32 size_of_image() const { return size_of_image_; }
    u32 size_of_headers() const { return size_of_headers_; }
    u16 dll_characteristics() const { return dll_characteristics_; }

    // Directories beyond NumberOfRvaAndSizes read as absent.
    DataDirectory directory(Directory which) const;
    std::span<Section const> sections() const { return sections_; }
    std::span<u8 const> file() const { return file_; }

    // The section whose memory range holds rva, or null (also for the headers).
    Section const* section_at(u32 rva) const;
    // The file offset that backs rva; none for zero-fill or unmapped addresses.
    std::optional<u32> file_offset(u32 rva) const;
    // size bytes as the image holds them in memory; bytes past a section's raw
    // data but inside its virtual size read as zero. The range must lie in the
    // headers or in one section.
    Result<std::vector<u8>> read(u32 rva, u32 size) const;
    // A NUL-terminated string of at most max_length bytes before the NUL.
    Result<std::string> read_string(u32 rva, u32 max_length = 1024) const;

    // Named exports in name-table order, then exports by ordinal only.
    Result<std::vector<Export>> exports() const;

private:
    PeImage() = default;
    // End (exclusive) of the region that holds rva: headers or section. 0 if none.
    u64 region_end(u32 rva) const;

    std::vector<u8> file_;
    u16 machine_ = 0;
    u16 characteristics_ = 0;
    u32 timestamp_ = 0;
    u32 entry_point_ = 0;
    u64 image_base_ = 0;
    u32 section_alignment_ = 0;
    u32 file_alignment_ = 0;
    u32 size_of_image_ = 0;
    u32 size_of_headers_ = 0;
    u16 dll_characteristics_ = 0;
    std::vector<DataDirectory> directories_;
    std::vector<Section> sections_;
};

std::string hex(u64 value);

}  // namespace zarvo::pe
