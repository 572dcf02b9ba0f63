#include "bus/region.h"

#include "link/host_link.h"
#include "win32/game_imports.h"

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
constexpr u32 kPageGuard = 0x100;
constexpr u32 kWritable = 0x04 | 0x08 | 0x40 | 0x80;  // read-write, write-copy and their execute forms
constexpr usize kMinimumInfo = 40;

using VirtualQueryExFn = usize(ZARVO_WINAPI*)(Handle process, void const* address, MemoryInfo* info, usize size);
using GetCurrentProcessFn = Handle(ZARVO_WINAPI*)();

constinit u8* g_found = nullptr;

template <typename T>
T read_field(uptr base, usize offset) {
    return *reinterpret_cast<T const volatile*>(base + offset);
}

}  // namespace

bool region_is_valid(uptr address) {
    auto query = game_imports::virtual_query_ex().as<VirtualQueryExFn>();
    auto current_process = game_imports::get_current_process().as<GetCurrentProcessFn>();
    if (query == nullptr || current_process == nullptr) return false;
    MemoryInfo info{};
    if (query(current_process(), reinterpret_cast<void const*>(address), &info, sizeof info) < kMinimumInfo)
        return false;
    if (info.state != kMemCommit || (info.protect & kPageGuard) != 0 || (info.protect & kWritable) == 0) return false;
    if (info.base_address != address || info.region_size < kBusSize) return false;
    return read_field<u64>(address, bus_layout::kMagic) == kBusMagic &&
           read_field<u32>(address, bus_layout::kReady) == 1 &&
           read_field<u32>(address, bus_layout::kVersion) == kBusVersion;
}

u8* find_region() {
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
