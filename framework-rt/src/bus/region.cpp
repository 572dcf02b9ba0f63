#include "bus/region.h"

#include "link/host_link.h"
#include "win32/game_imports.h"
#include "win32/loaded_modules.h"

namespace zarvo {

namespace {

// MEMORY_BASIC_INFORMATION as VirtualQueryEx fills it on x64.
struct MemoryInfo {
    uptr base_address;
    uptr allocation_base;
    u32 allocation_protect;
    u16 partition_id;
    u16 padding0;
    usize region_size;
    u32 state;
    u32 protect;
    u32 type;
    u32 padding1;
};
static_assert(sizeof(MemoryInfo) == 48);

constexpr u32 kMemCommit = 0x1000;
constexpr u32 kMemImage = 0x1000000;
constexpr u32 kPageGuard = 0x100;
constexpr u32 kWritable = 0x04 | 0x08 | 0x40 | 0x80;  // read-write, write-copy and their execute forms
constexpr u32 kExecutable = 0x10 | 0x20 | 0x40 | 0x80;
constexpr u32 kReadable = 0x02 | 0x04 | 0x08 | 0x20 | 0x40 | 0x80;
constexpr usize kHeaderPage = 0x1000;
// The fields up to and including protect end at byte 40, and type is not used, so a shorter answer
// would leave a tested field unfilled.
constexpr usize kMinimumInfo = 40;

using VirtualQueryExFn = usize(ZARVO_WINAPI*)(Handle process, void const* address, MemoryInfo* info, usize size);
using GetCurrentProcessFn = Handle(ZARVO_WINAPI*)();
using VirtualAllocFn = void*(ZARVO_WINAPI*)(void* address, usize size, u32 allocation_type, u32 protect);

constexpr u32 kMemReserve = 0x2000;
constexpr u32 kPageReadWrite = 0x04;
constexpr u32 kCreatorWaits = 50;

constinit u8* g_found = nullptr;

template <typename T>
T read_field(uptr base, usize offset) {
    // Volatile makes each call read memory again, which wait_for_creator needs while another
    // thread may be writing the header.
    return *reinterpret_cast<T const volatile*>(base + offset);
}

enum class Memory { Usable, Unusable, NoQuery };

// What VirtualQueryEx reports for `address`, or none without the query.
Optional<MemoryInfo> query_info(uptr address) {
    auto query = game_imports::virtual_query_ex().as<VirtualQueryExFn>();
    auto current_process = game_imports::get_current_process().as<GetCurrentProcessFn>();
    if (query == nullptr || current_process == nullptr) return none;
    MemoryInfo info{};
    if (query(current_process(), reinterpret_cast<void const*>(address), &info, sizeof info) < kMinimumInfo)
        return none;
    return info;
}

// What VirtualQueryEx says about the memory at `address`; nothing is read
// there unless this says Usable.
Memory query_memory(uptr address) {
    Optional<MemoryInfo> queried = query_info(address);
    if (!queried) return Memory::NoQuery;
    MemoryInfo const& info = *queried;
    if (info.state != kMemCommit || (info.protect & kPageGuard) != 0 || (info.protect & kWritable) == 0)
        return Memory::Unusable;
    if (info.base_address != address || info.region_size < kBusSize) return Memory::Unusable;
    return Memory::Usable;
}

bool header_is_valid(uptr address) {
    return read_field<u64>(address, bus_layout::kMagic) == kBusMagic &&
           __atomic_load_n(reinterpret_cast<u32 const*>(address + bus_layout::kReady), __ATOMIC_ACQUIRE) == 1 &&
           read_field<u32>(address, bus_layout::kVersion) == kBusVersion;
}

// A creator writes the header and `ready` last; until then the magic may be
// zero, or right with `ready` still 0.
bool wait_for_creator(uptr address) {
    // The header is looked at up to 51 times with 50 sleeps between. A foreign magic ends the wait
    // at once, since only 0 or the right magic without ready counts as unfinished.
    for (u32 waits = 0;; ++waits) {
        u64 magic = read_field<u64>(address, bus_layout::kMagic);
        u32 ready = __atomic_load_n(reinterpret_cast<u32 const*>(address + bus_layout::kReady), __ATOMIC_ACQUIRE);
        bool unfinished = magic == 0 || (magic == kBusMagic && ready != 1);
        if (!unfinished) return magic == kBusMagic && read_field<u32>(address, bus_layout::kVersion) == kBusVersion;
        if (waits == kCreatorWaits) return false;
        ZARVO_LINK.sleep.get()(1);
    }
}

void write_new_header(uptr address) {
    // Only these fields are set because fresh pages from VirtualAlloc are zero, which already
    // means free slots and free exports. Events start at 1, so the 0 in an unused entry matches no
    // written event.
    auto* base = reinterpret_cast<u8*>(address);
    *reinterpret_cast<u64*>(base + bus_layout::kMagic) = kBusMagic;
    *reinterpret_cast<u32*>(base + bus_layout::kVersion) = kBusVersion;
    *reinterpret_cast<u32*>(base + bus_layout::kSize) = u32(kBusSize);
    *reinterpret_cast<u64*>(base + bus_layout::kNextEvent) = 1;
    // The release store pairs with the acquire loads of ready: whoever reads 1 here also sees the
    // fields written above.
    __atomic_store_n(reinterpret_cast<u32*>(base + bus_layout::kReady), 1, __ATOMIC_RELEASE);
}

}  // namespace

bool is_loaded_code(uptr address) {
    if (address == 0) return false;
    Optional<MemoryInfo> info = query_info(address);
    if (!info || info->state != kMemCommit || (info->protect & kPageGuard) != 0 ||
        (info->protect & kExecutable) == 0)
        return false;
    if (info->type == kMemImage) return true;
    // A module mapped by the host loader itself is private memory: it counts
    // when its allocation starts with PE headers whose image covers the
    // address.
    uptr base = info->allocation_base;
    if (base == 0 || base > address) return false;
    Optional<MemoryInfo> headers = query_info(base);
    if (!headers || headers->state != kMemCommit || (headers->protect & kPageGuard) != 0 ||
        (headers->protect & kReadable) == 0 || headers->base_address != base || headers->region_size < kHeaderPage)
        return false;
    Optional<u64> size = mapped_image_size(base);
    return size && address - base < *size;
}

bool region_is_valid(uptr address) { return query_memory(address) == Memory::Usable && header_is_valid(address); }

ErrorOr<u8*, EngineError> open_region() {
    auto allocate = game_imports::virtual_alloc().as<VirtualAllocFn>();
    for (uptr address : kBusAddresses) {
        // VirtualAlloc refuses a range that is already reserved, so of several copies trying one
        // address only one gets it and writes the header.
        if (allocate != nullptr &&
            reinterpret_cast<uptr>(allocate(reinterpret_cast<void*>(address), kBusSize, kMemReserve | kMemCommit,
                                            kPageReadWrite)) == address) {
            write_new_header(address);
            g_found = reinterpret_cast<u8*>(address);
            return g_found;
        }
        Memory memory = query_memory(address);
        if (memory == Memory::NoQuery) return EngineError::NoImports;
        if (memory == Memory::Usable && wait_for_creator(address)) {
            g_found = reinterpret_cast<u8*>(address);
            return g_found;
        }
    }
    return EngineError::NoAddress;
}

u8* find_region() {
    // Only a success is remembered; after a failed search the next call tries the addresses again.
    if (g_found != nullptr) return g_found;
    for (uptr address : kBusAddresses) {
        if (region_is_valid(address)) {
            g_found = reinterpret_cast<u8*>(address);
            break;
        }
    }
    return g_found;
}

}  // namespace zarvo
