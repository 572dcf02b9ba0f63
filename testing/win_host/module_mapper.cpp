/*
 * Lays out an x64 PE image in memory by hand and gives access to its named exports. The headers
 * are parsed and checked before memory is taken; then the bytes are copied, pointers relocated,
 * page protections set and unwind data registered, in that order, because the copying and
 * relocating need writable pages. The module's entry point is not called. The half-built
 * MappedModule owns the memory from the moment it is allocated, so an error return at a later step
 * releases it through the destructor.
 */
#include "module_mapper.h"

#include <windows.h>

#include <cstring>

#include "file_bytes.h"
#include "pe_image.h"

namespace zarvo::win_host {

namespace {

using pe::Directory;
using pe::Error;
using pe::hex;

constexpr std::uint32_t kPageSize = 0x1000;
constexpr std::uint16_t kRelocsStripped = 0x0001;
constexpr unsigned kRelocationAbsolute = 0;
constexpr unsigned kRelocationDir64 = 10;

// The sum is made in 64 bits so that a value near the 32-bit limit does not wrap before the
// division. With alignment 0x1000, 0x1001 becomes 0x2000 and 0x2000 stays as it is.
std::uint32_t align_up(std::uint32_t value, std::uint32_t alignment) {
    return static_cast<std::uint32_t>((std::uint64_t{value} + alignment - 1) / alignment * alignment);
}

// Windows has no write-only page protection, so a writable section becomes readable too, whether
// or not it asks for reading.
DWORD protection_for(std::uint32_t characteristics) {
    bool const x = (characteristics & pe::kSectionExecute) != 0;
    bool const r = (characteristics & pe::kSectionRead) != 0;
    bool const w = (characteristics & pe::kSectionWrite) != 0;
    if (x) return w ? PAGE_EXECUTE_READWRITE : r ? PAGE_EXECUTE_READ : PAGE_EXECUTE;
    return w ? PAGE_READWRITE : r ? PAGE_READONLY : PAGE_NOACCESS;
}

pe::Status refuse_loader_work(pe::PeImage const& image) {
    struct Refusal {
        Directory directory;
        char const* what;
    };
    static constexpr Refusal kRefusals[] = {
        {Directory::Import, "an import directory"},
        {Directory::DelayImport, "a delay-import directory"},
        {Directory::BoundImport, "a bound-import directory"},
        {Directory::Tls, "a TLS directory"},
    };
    // Stops at the first directory present, so the error names one reason even if the image has
    // several.
    for (Refusal const& refusal : kRefusals) {
        pe::DataDirectory const dir = image.directory(refusal.directory);
        if (dir.present())
            return Error{std::string("module has ") + refusal.what + " (rva " + hex(dir.rva) + ", size " + hex(dir.size) +
                         "); this host resolves no imports and runs no loader callbacks"};
    }
    return pe::Ok{};
}

// Applies base relocations in the mapped copy; every block and target is
// checked against the image size before it is touched.
pe::Status relocate(std::uint8_t* base, pe::PeImage const& image, std::int64_t delta) {
    pe::DataDirectory const dir = image.directory(Directory::BaseRelocation);
    // An empty directory is fine here: map_image has already refused an image that needs
    // relocations and has none.
    if (dir.size == 0) return pe::Ok{};
    std::uint64_t const image_size = image.size_of_image();
    if (std::uint64_t{dir.rva} + dir.size > image_size) return Error{"relocation directory lies outside the image"};
    std::uint8_t const* const table = base + dir.rva;
    std::uint32_t offset = 0;
    // A block header takes 8 bytes, so a shorter tail is ignored. The subtraction cannot wrap,
    // because each block is checked to fit in what remains before offset moves past it.
    while (dir.size - offset >= 8) {
        std::uint32_t page = 0, block_size = 0;
        std::memcpy(&page, table + offset, 4);
        std::memcpy(&block_size, table + offset + 4, 4);
        // A size of 0 would keep the loop on the same block for ever, and an odd size would split
        // a 2-byte entry.
        if (block_size < 8 || block_size > dir.size - offset || block_size % 2 != 0)
            return Error{"relocation block at " + hex(dir.rva + offset) + " has bad size " + hex(block_size)};
        for (std::uint32_t at = 8; at < block_size; at += 2) {
            std::uint16_t entry = 0;
            std::memcpy(&entry, table + offset + at, 2);
            // The top 4 bits are the type and the low 12 the offset in the page. Entry 0xA008 in a
            // block for page 0x2000 has type 10 and target 0x2008.
            unsigned const type = entry >> 12;
            std::uint64_t const target = std::uint64_t{page} + (entry & 0xFFF);
            // These entries only pad a block, so they are skipped before their target is checked.
            if (type == kRelocationAbsolute) continue;
            if (type != kRelocationDir64)
                return Error{"relocation type " + std::to_string(type) + " at " + hex(target) + " is not supported"};
            if (target + 8 > image_size) return Error{"relocation target " + hex(target) + " lies outside the image"};
            std::uint64_t value = 0;
            // memcpy is used because a target need not be aligned to 8 bytes.
            std::memcpy(&value, base + target, 8);
            // A pointer 0x180003000 in an image built for 0x180000000 but mapped at 0x190000000
            // gets 0x10000000 added and becomes 0x190003000. For a copy below the preferred base
            // the delta is negative, and the unsigned addition wraps round to the right lower
            // address.
            value += static_cast<std::uint64_t>(delta);
            std::memcpy(base + target, &value, 8);
        }
        offset += block_size;
    }
    return pe::Ok{};
}

}  // namespace

MappedModule& MappedModule::operator=(MappedModule&& other) noexcept {
    if (this != &other) {
        // This object's old mapping must go before its fields are overwritten, or the memory and
        // its registered table would be lost. The source is left with null pointers, so its
        // destructor releases nothing.
        unmap();
        base_ = std::exchange(other.base_, nullptr);
        size_ = std::exchange(other.size_, 0);
        at_preferred_base_ = std::exchange(other.at_preferred_base_, false);
        function_table_ = std::exchange(other.function_table_, nullptr);
        exports_ = std::move(other.exports_);
    }
    return *this;
}

Result<MappedModule> MappedModule::map_file(std::wstring const& path) {
    auto bytes = read_file_bytes(path);
    if (!bytes) return Error{bytes.error()};
    return map_image(*bytes);
}

Result<MappedModule> MappedModule::map_image(std::span<std::uint8_t const> file) {
    auto parsed = pe::PeImage::parse(file);
    if (!parsed) return Error{"not a PE32+ image: " + parsed.error()};
    pe::PeImage const& image = *parsed;
    if (image.machine() != pe::kMachineAmd64) return Error{"machine " + hex(image.machine()) + " is not x64"};
    if (auto refused = refuse_loader_work(image); !refused) return Error{refused.error()};
    // Protections are set per section, so no two sections may share a page.
    if (image.section_alignment() < kPageSize)
        return Error{"section alignment " + hex(image.section_alignment()) + " is below the page size"};
    for (pe::Section const& section : image.sections())
        if (section.virtual_address % image.section_alignment() != 0)
            return Error{"section '" + section.name + "' at " + hex(section.virtual_address) +
                         " is not aligned to the section alignment"};
    auto exports = image.exports();
    if (!exports) return Error{"export directory: " + exports.error()};

    MappedModule module;
    module.size_ = image.size_of_image();
    void* const preferred = reinterpret_cast<void*>(static_cast<std::uintptr_t>(image.image_base()));
    // The preferred address is tried first, since an image there needs no pointer changes. If that
    // fails, the second call lets the system choose the place.
    void* base = VirtualAlloc(preferred, module.size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    module.at_preferred_base_ = base != nullptr;
    if (!base) base = VirtualAlloc(nullptr, module.size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!base) return Error{"VirtualAlloc of " + hex(module.size_) + " bytes failed, error " + std::to_string(GetLastError())};
    module.base_ = static_cast<std::uint8_t*>(base);

    bool const has_relocations = image.directory(Directory::BaseRelocation).size != 0;
    // Without relocations, absolute pointers in the image are right only at the preferred base, so
    // a copy anywhere else is refused.
    if (!module.at_preferred_base_ && (!has_relocations || (image.characteristics() & kRelocsStripped)))
        return Error{"preferred base " + hex(image.image_base()) + " is taken and the image has no relocations"};

    // Fresh committed pages are zero, which is the zero fill past raw data.
    std::memcpy(module.base_, file.data(), image.size_of_headers());
    for (pe::Section const& section : image.sections()) {
        // Raw data is padded in the file and may be longer than the section in memory. Raw 0x400
        // with mapped 0x3A0 copies 0x3A0 bytes; raw 0x200 with mapped 0x1000 copies 0x200 and
        // leaves 0xE00 zero bytes.
        std::uint32_t const backed = std::min(section.raw_size, section.mapped_size());
        if (backed != 0) std::memcpy(module.base_ + section.virtual_address, file.data() + section.raw_offset, backed);
    }

    auto const delta = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(module.base_) - image.image_base());
    // Has to run before the protections are set, because targets may lie in sections that end up
    // read-only. At the preferred base the delta is 0: the table is still checked, and the values
    // are written back unchanged.
    if (auto relocated = relocate(module.base_, image, delta); !relocated) return Error{relocated.error()};

    DWORD old = 0;
    if (!VirtualProtect(module.base_, align_up(image.size_of_headers(), kPageSize), PAGE_READONLY, &old))
        return Error{"VirtualProtect of the headers failed, error " + std::to_string(GetLastError())};
    for (pe::Section const& section : image.sections()) {
        if (section.mapped_size() == 0) continue;
        std::uint32_t const span = align_up(section.mapped_size(), image.section_alignment());
        if (!VirtualProtect(module.base_ + section.virtual_address, span, protection_for(section.characteristics), &old))
            return Error{"VirtualProtect of section '" + section.name + "' failed, error " + std::to_string(GetLastError())};
    }

    // Without its unwind data registered, an exception or a debugger's stack
    // walk through module code would stop at the first module frame.
    pe::DataDirectory const unwind = image.directory(Directory::Exception);
    if (unwind.size >= sizeof(RUNTIME_FUNCTION)) {
        if (std::uint64_t{unwind.rva} + unwind.size > module.size_) return Error{"exception directory lies outside the image"};
        auto* table = reinterpret_cast<RUNTIME_FUNCTION*>(module.base_ + unwind.rva);
        DWORD const count = unwind.size / sizeof(RUNTIME_FUNCTION);
        if (!RtlAddFunctionTable(table, count, reinterpret_cast<DWORD64>(module.base_)))
            return Error{"RtlAddFunctionTable failed"};
        // Set only once registration has succeeded, so that unmap removes only a table the system
        // knows.
        module.function_table_ = table;
    }
    // The code was written as plain data, so the instruction cache is flushed before a caller can
    // run it.
    FlushInstructionCache(GetCurrentProcess(), module.base_, module.size_);

    for (pe::Export const& entry : *exports)
        if (!entry.name.empty()) module.exports_.push_back({entry.name, entry.forwarder ? 0 : entry.rva});
    return module;
}

void* MappedModule::export_address(std::string_view name) const {
    // A forwarder is stored with rva 0 and gives null rather than the image base. After unmap the
    // list is empty, so every name gives null.
    for (ExportEntry const& entry : exports_)
        if (entry.name == name) return entry.rva != 0 ? base_ + entry.rva : nullptr;
    return nullptr;
}

std::vector<std::string> MappedModule::export_names() const {
    std::vector<std::string> names;
    for (ExportEntry const& entry : exports_) names.push_back(entry.name);
    return names;
}

void MappedModule::unmap() {
    // The table lies inside the mapping, so it must be deregistered before the memory goes, or the
    // system would keep a pointer to freed pages.
    if (function_table_) RtlDeleteFunctionTable(static_cast<RUNTIME_FUNCTION*>(function_table_));
    // MEM_RELEASE requires a size of 0 and frees the whole reservation.
    if (base_) VirtualFree(base_, 0, MEM_RELEASE);
    function_table_ = nullptr;
    base_ = nullptr;
    size_ = 0;
    at_preferred_base_ = false;
    exports_.clear();
}

}  // namespace zarvo::win_host
