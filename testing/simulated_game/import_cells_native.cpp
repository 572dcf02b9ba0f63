// The game's import cells in native tests. The file functions work on the
// FakeHost's files (install the FakeHost before the game): the four it
// already fakes are its own, the folder search walks the same map. Memory
// functions map real memory and answer queries about what they mapped, and
// about the code of the loaded programs (reported as images); nothing loads
// as a library.
#include <link.h>
#include <sys/mman.h>

#include "game_state.h"
#include "testing/native_host/fake_host.h"

namespace zarvo::sim {

namespace {

using zarvo::testing::FakeFile;
using zarvo::testing::FakeHost;

// All ones, the value Windows uses for a failed file search; read as signed it is -1, so it also
// serves as the current process's pseudo handle.
constexpr std::uint64_t kInvalidHandle = ~std::uint64_t(0);
constexpr std::uint32_t kMemCommit = 0x1000;
constexpr std::uint32_t kMemFree = 0x10000;
constexpr std::uint32_t kMemPrivate = 0x20000;
constexpr std::uint32_t kMemImage = 0x1000000;
constexpr std::uint32_t kPageNoAccess = 0x01;
constexpr std::uint32_t kPageExecuteRead = 0x20;
constexpr std::uint64_t kPage = 0x1000;

// WIN32_FIND_DATAW: attributes at 0, size (low) at 32, the name at 44.
constexpr std::size_t kFindDataSize = 592;
constexpr std::size_t kFindAttributes = 0;
constexpr std::size_t kFindSizeLow = 32;
constexpr std::size_t kFindName = 44;
// Counts the terminating NUL, so a name has at most 259 units. The field covers bytes 44 to 563;
// the 28 bytes left up to 592 are the short name, which stays zero.
constexpr std::size_t kFindNameUnits = 260;

// One folder search, a snapshot: entries are copied, so files changed after the search began don't
// alter it. `next` is the index of the entry to hand out next.
struct Search {
    std::vector<std::pair<std::string, FakeFile>> entries;
    std::size_t next = 0;
};

// Expects well-formed UTF-8. The lead byte gives the length and its low bits start the code point:
// for C3 A9, 0xC3 & 0x1F is 3, and (3 << 6) | 0x29 gives U+00E9.
std::u16string utf16(std::string const& text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        std::uint32_t c = byte;
        std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        if (length > 1) c = byte & (0x3F >> (length - 1));
        // The size check stops a sequence cut off at the end of the text from reading past it.
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k) c = (c << 6) | (text[i + k] & 0x3F);
        i += length;
        // Code points above the 16-bit range need a surrogate pair: U+1F600 leaves 0xF600 after
        // the subtraction, giving D83D and DE00.
        if (c >= 0x10000) {
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

void fill_find_data(std::pair<std::string, FakeFile> const& entry, void* data) {
    auto* out = static_cast<std::uint8_t*>(data);
    // Clearing first also terminates the name, which is copied without its NUL, and leaves the
    // times and the high half of the size at zero.
    std::memset(out, 0, kFindDataSize);
    put<std::uint32_t>(out, kFindAttributes, entry.second.folder ? 0x10 : 0x80);
    put<std::uint32_t>(out, kFindSizeLow, static_cast<std::uint32_t>(entry.second.bytes.size()));
    std::u16string name = utf16(entry.first).substr(0, kFindNameUnits - 1);
    std::memcpy(out + kFindName, name.data(), name.size() * 2);
}

// Patterns are "<folder>\*" (or "/*"), as the framework's scans ask.
std::uint64_t SIM_WINAPI find_first_file(char16_t const* pattern, void* data) {
    std::string text = zarvo::testing::to_utf8(pattern);
    if (text.size() < 2 || text.back() != '*' || (text[text.size() - 2] != '\\' && text[text.size() - 2] != '/'))
        return kInvalidHandle;
    // Drops the separator and the star: "C:\mods\*" looks up "C:\mods". The folder needs an entry
    // of its own in `files`; files below it are not enough.
    std::string folder = text.substr(0, text.size() - 2);
    FakeHost& host = FakeHost::get();
    std::lock_guard lock(host.mutex);
    auto found = host.files.find(folder);
    if (found == host.files.end() || !found->second.folder) return kInvalidHandle;
    auto* search = new Search;
    // The two dot entries come first, as on Windows, so an empty folder is still a successful
    // search and the first fill below always has an entry.
    search->entries.push_back({".", FakeFile{"", true}});
    search->entries.push_back({"..", FakeFile{"", true}});
    // Takes direct children only, in the map's path order. The length check keeps the substr that
    // strips folder and separator within the path.
    for (auto const& [path, file] : host.files)
        if (path.size() > folder.size() + 1 && zarvo::testing::parent_of(path) == folder)
            search->entries.push_back({path.substr(folder.size() + 1), file});
    fill_find_data(search->entries[search->next++], data);
    // The handle is the Search itself; it stays allocated until find_close deletes it.
    return reinterpret_cast<std::uint64_t>(search);
}

// Needs no host lock, since it reads only the search's own copies. Returns 0 once every entry has
// been handed out.
std::int32_t SIM_WINAPI find_next_file(std::uint64_t handle, void* data) {
    auto* search = reinterpret_cast<Search*>(handle);
    if (search == nullptr || search->next == search->entries.size()) return 0;
    fill_find_data(search->entries[search->next++], data);
    return 1;
}

std::int32_t SIM_WINAPI find_close(std::uint64_t handle) {
    delete reinterpret_cast<Search*>(handle);
    return 1;
}

struct Mapping {
    std::uint64_t base;
    std::uint64_t size;
    std::uint32_t protect;
};

// Memory the process got from VirtualAlloc; it lives as long as the process.
std::mutex g_mappings_lock;
std::vector<Mapping> g_mappings;

// The allocation type is ignored: a mere reservation gets usable memory too. Pages are mapped
// readable and writable whatever `protect` says; that value is only kept for virtual_query_ex to
// report.
void* SIM_WINAPI virtual_alloc(void* address, std::size_t size, std::uint32_t, std::uint32_t protect) {
    std::size_t rounded = (size + kPage - 1) / kPage * kPage;
    // A requested address is taken exactly or not at all; plain MAP_FIXED would silently replace
    // whatever is mapped there.
    int flags = MAP_PRIVATE | MAP_ANONYMOUS | (address != nullptr ? MAP_FIXED_NOREPLACE : 0);
    void* mapped = mmap(address, rounded, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    // Kernels that don't know the no-replace flag treat the address as a hint and may map
    // elsewhere. Such a mapping is given back, and the call fails as it would on Windows.
    if (address != nullptr && mapped != address) {
        munmap(mapped, rounded);
        return nullptr;
    }
    std::lock_guard lock(g_mappings_lock);
    g_mappings.push_back({reinterpret_cast<std::uint64_t>(mapped), rounded, protect});
    return mapped;
}

// The executable segment of a loaded program or library holding `at`.
struct CodeSegment {
    // The caller sets `at`; the search fills in the other two.
    std::uint64_t at, base = 0, size = 0;
};
// A nonzero result from the visitor ends the walk over loaded objects and becomes
// dl_iterate_phdr's own result.
bool find_code_segment(CodeSegment& found) {
    auto visit = [](dl_phdr_info* info, std::size_t, void* data) -> int {
        auto& want = *static_cast<CodeSegment*>(data);
        for (int i = 0; i < info->dlpi_phnum; ++i) {
            ElfW(Phdr) const& h = info->dlpi_phdr[i];
            if (h.p_type != PT_LOAD || (h.p_flags & PF_X) == 0) continue;
            // Widens the segment to whole pages: one at 0x1234 of 0x100 bytes covers 0x1000 to
            // 0x2000.
            std::uint64_t start = (info->dlpi_addr + h.p_vaddr) / kPage * kPage;
            std::uint64_t end = (info->dlpi_addr + h.p_vaddr + h.p_memsz + kPage - 1) / kPage * kPage;
            if (want.at < start || want.at >= end) continue;
            want.base = start;
            want.size = end - start;
            return 1;
        }
        return 0;
    };
    return dl_iterate_phdr(visit, &found) != 0;
}

// MEMORY_BASIC_INFORMATION, 48 bytes.
std::size_t SIM_WINAPI virtual_query_ex(void*, void const* address, void* info, std::size_t length) {
    if (length < 48) return 0;
    auto at = reinterpret_cast<std::uint64_t>(address);
    auto* out = static_cast<std::uint8_t*>(info);
    std::memset(out, 0, 48);
    // The region is reported from the queried page, not from the allocation's start: for 0x11234
    // in a 0x3000-byte mapping at 0x10000, the base is 0x11000 and the size 0x2000.
    std::uint64_t page = at / kPage * kPage;
    put<std::uint64_t>(out, 0, page);
    std::lock_guard lock(g_mappings_lock);
    for (Mapping const& m : g_mappings) {
        if (at < m.base || at >= m.base + m.size) continue;
        put<std::uint64_t>(out, 8, m.base);
        put<std::uint32_t>(out, 16, m.protect);
        put<std::uint64_t>(out, 24, m.base + m.size - page);
        put<std::uint32_t>(out, 32, kMemCommit);
        put<std::uint32_t>(out, 36, m.protect);
        put<std::uint32_t>(out, 40, kMemPrivate);
        return 48;
    }
    if (CodeSegment code{at}; find_code_segment(code)) {
        put<std::uint64_t>(out, 8, code.base);
        put<std::uint32_t>(out, 16, kPageExecuteRead);
        put<std::uint64_t>(out, 24, code.base + code.size - page);
        put<std::uint32_t>(out, 32, kMemCommit);
        put<std::uint32_t>(out, 36, kPageExecuteRead);
        put<std::uint32_t>(out, 40, kMemImage);
        return 48;
    }
    // Any other address is reported as a single free page, even if the process uses it, so a
    // caller stepping by region size advances one page at a time.
    put<std::uint64_t>(out, 24, kPage);
    put<std::uint32_t>(out, 32, kMemFree);
    put<std::uint32_t>(out, 36, kPageNoAccess);
    return 48;
}

std::uint64_t SIM_WINAPI get_current_process() { return kInvalidHandle; }  // the pseudo handle, -1
// Serves both the wide and the narrow cell, because the name is never read.
void* SIM_WINAPI load_library_ex(void const*, void*, std::uint32_t) { return nullptr; }

// The FakeHost's own fakes for the first four cells, taken from the image it
// fills for file tests.
std::array<std::uint64_t, 4> fake_host_file_functions() {
    // Runs once, on the first call; later games reuse the same four addresses.
    static std::array<std::uint64_t, 4> functions = [] {
        HostLink& link = ZARVO_LINK;
        std::uint64_t base = link.game_base;
        std::uint32_t stamp = link.game_timestamp;
        // Leaves the link pointing at the FakeHost's own image, from which the loop reads the
        // cells. Base and timestamp are saved before and restored after, so the caller's link is
        // unchanged.
        FakeHost::get().install_game_file_imports();
        std::array<std::uint64_t, 4> taken{};
        for (std::size_t i = 0; i < taken.size(); ++i)
            std::memcpy(&taken[i], reinterpret_cast<void const*>(link.game_base + kImportCells[i].offset), 8);
        link.game_base = base;
        link.game_timestamp = stamp;
        return taken;
    }();
    return functions;
}

}  // namespace

void fill_import_cells(GameImage& image) {
    std::array<std::uint64_t, 4> files = fake_host_file_functions();
    // Must follow the order of kImportCells from index 4 on: others[0] goes to FindFirstFileW,
    // others[7] to LoadLibraryExA.
    void const* others[] = {
        reinterpret_cast<void const*>(&find_first_file), reinterpret_cast<void const*>(&find_next_file),
        reinterpret_cast<void const*>(&find_close),      reinterpret_cast<void const*>(&virtual_alloc),
        reinterpret_cast<void const*>(&virtual_query_ex), reinterpret_cast<void const*>(&get_current_process),
        reinterpret_cast<void const*>(&load_library_ex), reinterpret_cast<void const*>(&load_library_ex),
    };
    for (std::size_t i = 0; i < 12; ++i)
        image.write(kImportCells[i].offset, i < 4 ? files[i] : reinterpret_cast<std::uint64_t>(others[i - 4]));
}

}  // namespace zarvo::sim
