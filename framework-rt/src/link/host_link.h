// The two records the host loader and this module share, byte for byte.
#pragma once

#include <atomic>

#include "support/platform.h"

namespace zarvo {

// Windows types the module passes through the link. Only their sizes matter.
using Bool32 = i32;
using Handle = void*;
using Char16 = char16_t;

using AllocFn = void*(ZARVO_WINAPI*)(usize size);
using FreeFn = void(ZARVO_WINAPI*)(void* block);
using ReallocFn = void*(ZARVO_WINAPI*)(void* block, usize size);
using AbortFn = void(ZARVO_WINAPI*)();
using MemcpyFn = void*(ZARVO_WINAPI*)(void* dst, const void* src, usize n);
using MemsetFn = void*(ZARVO_WINAPI*)(void* dst, int value, usize n);
using MemcmpFn = int(ZARVO_WINAPI*)(const void* a, const void* b, usize n);
using ThreadIdFn = u32(ZARVO_WINAPI*)();
using SleepFn = void(ZARVO_WINAPI*)(u32 ms);
using LockFn = void(ZARVO_WINAPI*)(u64* lock_word);
using PerfFn = Bool32(ZARVO_WINAPI*)(i64* value);
using DebugOutputFn = void(ZARVO_WINAPI*)(const char* text);
using CreateFileFn = Handle(ZARVO_WINAPI*)(const Char16* path, u32 access, u32 share, void* security,
                                           u32 disposition, u32 flags, Handle template_file);
using ReadFileFn = Bool32(ZARVO_WINAPI*)(Handle file, void* buffer, u32 size, u32* read, void* overlapped);
using WriteFileFn = Bool32(ZARVO_WINAPI*)(Handle file, const void* buffer, u32 size, u32* written,
                                          void* overlapped);
using FlushFileFn = Bool32(ZARVO_WINAPI*)(Handle file);
using CloseHandleFn = Bool32(ZARVO_WINAPI*)(Handle handle);
using ModuleFileNameFn = u32(ZARVO_WINAPI*)(void* module, Char16* buffer, u32 size);

// A service field holds the address of a cell that holds the function: the
// host may point it at a variable of its own or at an import slot, and may
// change the function later, so the cell is read at every call.
template <typename Fn>
struct ServiceCell {
    // The address of the cell, not of the function, so a call goes through two loads: this field,
    // then the function pointer it leads to.
    Fn const* cell;

    // The host must have filled this field first, because a null cell address is dereferenced here
    // without a test.
    Fn get() const {
        // The field is loaded atomically because the host writes it from outside this module.
        // Relaxed order makes the load whole but orders nothing against the other fields of the
        // link.
        auto const* volatile_cell = reinterpret_cast<Fn const volatile*>(
            reinterpret_cast<std::atomic<Fn const*> const*>(&cell)->load(std::memory_order_relaxed));
        // The volatile read makes the compiler fetch the function again on each call instead of
        // reusing an earlier value.
        return *volatile_cell;
    }
    // For the fatal path, which may run before the host filled the link.
    Fn get_or_null() const {
        auto const* c = reinterpret_cast<std::atomic<Fn const*> const*>(&cell)->load(std::memory_order_relaxed);
        // A missing cell and a cell that holds a null function both come out as nullptr, so
        // callers need only one test.
        return c == nullptr ? nullptr : *reinterpret_cast<Fn const volatile*>(c);
    }
};
// A service field must stay one pointer wide, since the offsets below step by 8 from one service
// to the next.
static_assert(sizeof(ServiceCell<AllocFn>) == 8);

// The letters run from the lowest byte up: 0x5A is 'Z' and lies first in memory on a little-endian
// machine.
inline constexpr u64 kLinkMagic = 0x314B4E4C4F56525AULL;       // "ZRVOLNK1"
inline constexpr u64 kGameTableMagic = 0x31425447'4F56525AULL;  // "ZRVOGTB1"
// link.cpp stamps this into the exported record. The host compiles against its own idea of the
// layout, so the number and the offsets below belong together.
inline constexpr u32 kLinkVersion = 2;
inline constexpr u32 kGameTableVersion = 1;
inline constexpr usize kEmbeddedConfigSize = 4096;
inline constexpr usize kGameImportCount = 12;

// The order and size of the fields are a binary contract with the host. Moving, widening or
// inserting a field shifts all that follow, and the offset checks below then stop the build.
struct HostLink {
    u64 magic;
    u32 version;
    // Any nonzero value counts as filled for link_ready(), which also wants the magic and an
    // earlier mark_link_active().
    u32 ready;
    u64 game_base;
    u64 cheat_input_next;
    u64 reserved0;
    u32 game_timestamp;
    u16 mod_index;
    u16 mod_count;
    ServiceCell<AllocFn> alloc;
    ServiceCell<FreeFn> free;
    ServiceCell<ReallocFn> realloc;
    ServiceCell<AbortFn> abort;
    ServiceCell<MemcpyFn> memcpy;
    // Shares the type of memcpy because the signatures are the same; the two cells stay separate
    // since only memmove allows overlapping blocks.
    ServiceCell<MemcpyFn> memmove;
    ServiceCell<MemsetFn> memset;
    ServiceCell<MemcmpFn> memcmp;
    // The cell yields an untyped pointer, so unlike the other services it cannot be called
    // straight from get().
    ServiceCell<void*> frame_handler;
    u64 reserved1;
    ServiceCell<ThreadIdFn> current_thread_id;
    ServiceCell<SleepFn> sleep;
    // LinkLock passes the same word to lock and to unlock, so both cells have to work on one lock
    // format.
    ServiceCell<LockFn> lock;
    ServiceCell<LockFn> unlock;
    ServiceCell<PerfFn> perf_counter;
    ServiceCell<PerfFn> perf_frequency;
    ServiceCell<DebugOutputFn> debug_output;
    ServiceCell<CreateFileFn> create_file;
    ServiceCell<ReadFileFn> read_file;
    ServiceCell<WriteFileFn> write_file;
    ServiceCell<FlushFileFn> flush_file;
    ServiceCell<CloseHandleFn> close_handle;
    ServiceCell<ModuleFileNameFn> module_file_name;
    // Last in the record: it starts at 0xE8 and takes 0x1000 bytes, which gives the total of
    // 0x10E8 checked below.
    u8 embedded_config[kEmbeddedConfigSize];
};

// The field name is pasted into the message, so a failed build names the field that moved.
#define ZARVO_LINK_OFFSET(field, offset) \
    static_assert(offsetof(HostLink, field) == (offset), "HostLink." #field " moved")
ZARVO_LINK_OFFSET(magic, 0x000);
ZARVO_LINK_OFFSET(version, 0x008);
ZARVO_LINK_OFFSET(ready, 0x00C);
ZARVO_LINK_OFFSET(game_base, 0x010);
ZARVO_LINK_OFFSET(cheat_input_next, 0x018);
ZARVO_LINK_OFFSET(reserved0, 0x020);
ZARVO_LINK_OFFSET(game_timestamp, 0x028);
ZARVO_LINK_OFFSET(mod_index, 0x02C);
ZARVO_LINK_OFFSET(mod_count, 0x02E);
ZARVO_LINK_OFFSET(alloc, 0x030);
ZARVO_LINK_OFFSET(free, 0x038);
ZARVO_LINK_OFFSET(realloc, 0x040);
ZARVO_LINK_OFFSET(abort, 0x048);
ZARVO_LINK_OFFSET(memcpy, 0x050);
ZARVO_LINK_OFFSET(memmove, 0x058);
ZARVO_LINK_OFFSET(memset, 0x060);
ZARVO_LINK_OFFSET(memcmp, 0x068);
ZARVO_LINK_OFFSET(frame_handler, 0x070);
ZARVO_LINK_OFFSET(reserved1, 0x078);
ZARVO_LINK_OFFSET(current_thread_id, 0x080);
ZARVO_LINK_OFFSET(sleep, 0x088);
ZARVO_LINK_OFFSET(lock, 0x090);
ZARVO_LINK_OFFSET(unlock, 0x098);
ZARVO_LINK_OFFSET(perf_counter, 0x0A0);
ZARVO_LINK_OFFSET(perf_frequency, 0x0A8);
ZARVO_LINK_OFFSET(debug_output, 0x0B0);
ZARVO_LINK_OFFSET(create_file, 0x0B8);
ZARVO_LINK_OFFSET(read_file, 0x0C0);
ZARVO_LINK_OFFSET(write_file, 0x0C8);
ZARVO_LINK_OFFSET(flush_file, 0x0D0);
ZARVO_LINK_OFFSET(close_handle, 0x0D8);
ZARVO_LINK_OFFSET(module_file_name, 0x0E0);
ZARVO_LINK_OFFSET(embedded_config, 0x0E8);
#undef ZARVO_LINK_OFFSET
// 0x10E8 is a multiple of 8, so the record ends with the config bytes and has no padding after
// them.
static_assert(sizeof(HostLink) == 0x10E8);
static_assert(alignof(HostLink) == 8);

// Reached through ZARVO_GAME_TABLE and used only after refresh_game_table() has matched its magic
// and version.
struct GameTable {
    u64 magic;
    u32 version;
    // Keeps import_offsets in place: 12 bytes of header plus 216 give 228, which is 0xE4.
    u8 unread[216];
    u32 import_offsets[kGameImportCount];
};
static_assert(offsetof(GameTable, magic) == 0x000);
static_assert(offsetof(GameTable, version) == 0x008);
static_assert(offsetof(GameTable, unread) == 0x00C);
static_assert(offsetof(GameTable, import_offsets) == 0x0E4);
// Checks where the array ends, 0xE4 + 12 * 4 = 0x114, and not sizeof, which 8-byte alignment
// rounds up to 0x118.
static_assert(offsetof(GameTable, import_offsets) + sizeof(GameTable::import_offsets) == 0x114);

}  // namespace zarvo

// The module's exported data. Natively the test binary links the same
// definitions and fills them with fakes.
extern "C" zarvo::HostLink ZARVO_LINK;
// The volatile belongs to the pointer variable, so each use reads what the host last stored there.
// The table itself is const to this module.
extern "C" zarvo::GameTable const* volatile ZARVO_GAME_TABLE;
