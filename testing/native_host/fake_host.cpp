#include "testing/native_host/fake_host.h"

#include <sys/mman.h>
#include <unistd.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace zarvo::testing {

namespace {

FakeHost* g_host = nullptr;

// Joins surrogate pairs before encoding: D83D DE00 becomes 0x1F600 and then F0 9F 98 80. A
// surrogate without its partner is encoded as three bytes by itself. Looking at text[1] stays
// within the string, as it is at worst the terminating NUL.
std::string from_utf16(char16_t const* text) {
    std::string out;
    for (; *text != 0; ++text) {
        char32_t c = *text;
        if (c >= 0xD800 && c <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[1] - 0xDC00);
            ++text;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The offset keeps the first handle (0x100) from being null. Going back, null or any value below
// 0x100 wraps to a huge index, which open_file's bounds check refuses.
Handle handle_for(size_t index) { return reinterpret_cast<Handle>(index + 0x100); }
size_t index_of(Handle h) { return reinterpret_cast<uintptr_t>(h) - 0x100; }
// A handle from an earlier host (the module's log outlives a test's host)
// is simply invalid here.
FakeHost::OpenFile* open_file(Handle h) {
    // Closed entries stay in the list and their slots are not reused, so a handle remains invalid
    // after its close. Callers hold the host's mutex while they use the pointer.
    size_t i = index_of(h);
    return i < g_host->handles.size() && g_host->handles[i].open ? &g_host->handles[i] : nullptr;
}

// fail_allocation_in is a countdown shared with fake_realloc: at 2, two requests succeed and the
// third fails. It then stays at 0, so later requests fail too until the value is changed. A
// negative value means no planned failure.
void* ZARVO_WINAPI fake_alloc(usize size) {
    auto& h = *g_host;
    h.allocator_calls.fetch_add(1, std::memory_order_relaxed);
    ++h.allocation_calls;
    if (h.fail_allocation_in.load() == 0) return nullptr;
    if (h.fail_allocation_in.load() > 0) --h.fail_allocation_in;
    ++h.live_blocks;
    // aligned_alloc wants a size that is a multiple of the alignment, so 20 bytes become 32.
    void* block = std::aligned_alloc(16, (size + 15) / 16 * 16);
    // Counts the block's usable size rather than the requested one: fake_free is given no size and
    // has to subtract the same number.
    h.live_bytes += static_cast<int64_t>(malloc_usable_size(block));
    return block;
}
void ZARVO_WINAPI fake_free(void* block) {
    g_host->allocator_calls.fetch_add(1, std::memory_order_relaxed);
    if (block != nullptr) {
        --g_host->live_blocks;
        g_host->live_bytes -= static_cast<int64_t>(malloc_usable_size(block));
    }
    std::free(block);
}
// Uses the same countdown as fake_alloc. On a planned failure the old block is left untouched and
// still counted, as the caller goes on owning it.
void* ZARVO_WINAPI fake_realloc(void* block, usize size) {
    auto& h = *g_host;
    h.allocator_calls.fetch_add(1, std::memory_order_relaxed);
    ++h.allocation_calls;
    if (h.fail_allocation_in.load() == 0) return nullptr;
    if (h.fail_allocation_in.load() > 0) --h.fail_allocation_in;
    // Must be read before realloc, which may release the old block.
    int64_t old_size = block != nullptr ? static_cast<int64_t>(malloc_usable_size(block)) : 0;
    void* moved = std::realloc(block, size);  // glibc keeps 16-byte alignment on x86-64
    if (moved != nullptr) {
        if (block == nullptr) ++h.live_blocks;
        h.live_bytes += static_cast<int64_t>(malloc_usable_size(moved)) - old_size;
    }
    return moved;
}
// With abort_returns set, the caller carries on after the abort, so a test can look at the state.
// Otherwise the process ends with code 3.
void ZARVO_WINAPI fake_abort() {
    ++g_host->abort_calls;
    if (g_host->abort_returns.load()) return;
    // _Exit does not flush stdio buffers, so pending test output would be lost without this.
    std::fflush(stdout);
    // Death tests read stderr: show what the module said before aborting.
    for (auto const& line : g_host->debug_lines()) std::fputs(line.c_str(), stderr);
    std::_Exit(3);
}
void* ZARVO_WINAPI fake_memcpy(void* d, void const* s, usize n) { return std::memcpy(d, s, n); }
void* ZARVO_WINAPI fake_memmove(void* d, void const* s, usize n) { return std::memmove(d, s, n); }
void* ZARVO_WINAPI fake_memset(void* d, int v, usize n) { return std::memset(d, v, n); }
int ZARVO_WINAPI fake_memcmp(void const* a, void const* b, usize n) { return std::memcmp(a, b, n); }
thread_local u32 t_thread_id = 0;
// An id of 0 means this thread has none of its own, and the host-wide thread_id is given instead.
u32 ZARVO_WINAPI fake_thread_id() { return t_thread_id != 0 ? t_thread_id : g_host->thread_id.load(); }
void ZARVO_WINAPI fake_sleep(u32 ms) {
    ++g_host->sleep_calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
// A spin lock on the caller's word: 0 is free, 1 is held. It is not recursive: a thread that takes
// it twice spins forever.
void ZARVO_WINAPI fake_lock(u64* word) {
    auto* w = reinterpret_cast<std::atomic<u64>*>(word);
    u64 expected = 0;
    while (!w->compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
        // A failed exchange stores the value it found in expected. Without the reset the next try
        // would swap 1 for 1 and take a lock that is still held.
        expected = 0;
        std::this_thread::yield();
    }
}
// Release pairs with the acquire in fake_lock, so the next holder sees what was written under the
// lock. The owner is not checked.
void ZARVO_WINAPI fake_unlock(u64* word) { reinterpret_cast<std::atomic<u64>*>(word)->store(0, std::memory_order_release); }
Bool32 ZARVO_WINAPI fake_counter(i64* value) {
    *value = g_host->ticks.load(std::memory_order_relaxed);
    return 1;
}
Bool32 ZARVO_WINAPI fake_frequency(i64* value) {
    *value = g_host->frequency.load(std::memory_order_relaxed);
    return 1;
}
void ZARVO_WINAPI fake_debug_output(char const* text) {
    std::lock_guard lock(g_host->mutex);
    g_host->debug.emplace_back(text);
}

constexpr u32 kGenericRead = 0x80000000, kGenericWrite = 0x40000000;
constexpr u32 kCreateAlways = 2, kOpenExisting = 3;

Handle ZARVO_WINAPI fake_create_file(Char16 const* path, u32 access, u32, void*, u32 disposition, u32, Handle) {
    auto& h = *g_host;
    std::lock_guard lock(h.mutex);
    std::string name = from_utf16(path);
    // Recorded before any check, so created_paths also lists the attempts that are refused.
    h.created_paths.push_back(name);
    // CreateFileW reports failure with all bits set (INVALID_HANDLE_VALUE), not with null.
    if (h.next_call_fails("CreateFileW")) return reinterpret_cast<Handle>(~uintptr_t(0));
    // The disposition is tested first, so opening an existing file does not ask
    // change_goes_ahead().
    if (disposition == kCreateAlways && !h.change_goes_ahead()) return reinterpret_cast<Handle>(~uintptr_t(0));
    for (auto const& failing : h.fail_creates)
        if (failing == name) return reinterpret_cast<Handle>(~uintptr_t(0));
    auto found = h.files.find(name);
    if (h.require_parent_folders && disposition == kCreateAlways) {
        std::string parent = parent_of(name);
        // count() comes before the [] lookup, which would otherwise add the missing parent to the
        // map. A name without a separator has an empty parent and passes.
        if (!parent.empty() && !(h.files.count(parent) && h.files[parent].folder))
            return reinterpret_cast<Handle>(~uintptr_t(0));
    }
    if (found != h.files.end() && found->second.folder) return reinterpret_cast<Handle>(~uintptr_t(0));
    if (disposition == kOpenExisting && (found == h.files.end() || found->second.folder))
        return reinterpret_cast<Handle>(~uintptr_t(0));
    // Replaces an existing file with an empty one. Handles store the path and not the contents, so
    // those already open on it see the new file.
    if (disposition == kCreateAlways) h.files[name] = FakeFile{};
    bool write = (access & kGenericWrite) != 0;
    (void)kGenericRead;
    h.handles.push_back({name, write, 0, true});
    return handle_for(h.handles.size() - 1);
}
Bool32 ZARVO_WINAPI fake_read_file(Handle file, void* buffer, u32 size, u32* read, void*) {
    auto& h = *g_host;
    std::lock_guard lock(h.mutex);
    auto* handle = open_file(file);
    if (handle == nullptr) return 0;
    auto& open = *handle;
    auto const& bytes = h.files.at(open.path).bytes;
    // With 10 bytes, position 8 and size 4, this gives 2. At or past the end it gives 0 and the
    // call still succeeds, which is how ReadFile reports the end of a file.
    size_t n = std::min<size_t>(size, bytes.size() - std::min(open.position, bytes.size()));
    std::memcpy(buffer, bytes.data() + open.position, n);
    open.position += n;
    *read = static_cast<u32>(n);
    return 1;
}
// Data is appended whatever the handle's position is; a write does not move the position either.
Bool32 ZARVO_WINAPI fake_write_file(Handle file, void const* buffer, u32 size, u32* written, void*) {
    auto& h = *g_host;
    std::lock_guard lock(h.mutex);
    auto* handle = open_file(file);
    // Taken before next_call_fails() advances the count, so short_write_calls and failing_calls
    // number the calls alike, from 0.
    int call = h.call_counts["WriteFile"];
    if (h.next_call_fails("WriteFile") || handle == nullptr || !handle->write || h.fail_writes) {
        *written = 0;
        return 0;
    }
    // Read before change_goes_ahead() runs, so it compares the count as it stood before this
    // write. In a crash with crash_write_keeps at 3, a 10-byte write leaves 3 bytes in the file
    // while the caller is told 0.
    bool crashing = h.crash_at_change >= 0 && h.changes == h.crash_at_change;
    if (!h.change_goes_ahead()) {
        if (crashing)
            h.files[handle->path].bytes.append(static_cast<char const*>(buffer),
                                               std::min<size_t>(size, h.crash_write_keeps));
        *written = 0;
        return 0;
    }
    // A short write of 10 bytes stores and reports 9 but returns success, so the caller has to
    // compare the counts. Size 0 is left alone, as subtracting 1 would wrap.
    bool cut = h.short_writes || h.short_write_calls.count(call) != 0;
    u32 n = cut && size > 0 ? size - 1 : size;
    h.files[handle->path].bytes.append(static_cast<char const*>(buffer), n);
    *written = n;
    return 1;
}
Bool32 ZARVO_WINAPI fake_flush(Handle) {
    {
        // This lock ends before the wait below. While flushes are held, a test can see which
        // thread arrived and other file calls can proceed.
        std::lock_guard lock(g_host->mutex);
        g_host->flush_threads.push_back(std::this_thread::get_id());
    }
    while (g_host->hold_flushes.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard lock(g_host->mutex);
    return g_host->next_call_fails("FlushFileBuffers") ? 0 : 1;
}
Bool32 ZARVO_WINAPI fake_close(Handle file) {
    auto& h = *g_host;
    std::lock_guard lock(h.mutex);
    auto* handle = open_file(file);
    if (handle == nullptr) return 0;
    handle->open = false;
    return 1;
}
u32 ZARVO_WINAPI fake_module_file_name(void*, Char16* buffer, u32 size) {
    auto const& path = g_host->executable_path;
    if (size == 0) return 0;
    // GetModuleFileNameW: a path that does not fit is cut and the size returned.
    size_t n = std::min<size_t>(path.size(), size - 1);
    std::copy(path.begin(), path.begin() + n, buffer);
    buffer[n] = 0;
    return path.size() >= size ? size : static_cast<u32>(n);
}

u32 ZARVO_WINAPI fake_get_file_attributes(Char16 const* path) {
    std::lock_guard lock(g_host->mutex);
    auto found = g_host->files.find(from_utf16(path));
    // INVALID_FILE_ATTRIBUTES; below, 0x10 marks a directory and 0x80 a normal file.
    if (found == g_host->files.end()) return 0xFFFFFFFF;
    return found->second.folder ? 0x10 : 0x80;
}
Bool32 ZARVO_WINAPI fake_create_directory(Char16 const* path, void*) {
    std::lock_guard lock(g_host->mutex);
    std::string name = from_utf16(path);
    std::string parent = parent_of(name);
    // The planned failures are asked before the name and parent are checked, so a call that would
    // be refused anyway still uses up its number.
    if (g_host->next_call_fails("CreateDirectoryW")) return 0;
    if (!g_host->change_goes_ahead()) return 0;
    if (g_host->files.count(name)) return 0;
    if (!parent.empty() && !(g_host->files.count(parent) && g_host->files[parent].folder)) return 0;
    g_host->files[name] = FakeFile{"", true};
    return 1;
}
Bool32 ZARVO_WINAPI fake_delete_file(Char16 const* path) {
    std::lock_guard lock(g_host->mutex);
    if (g_host->next_call_fails("DeleteFileW")) return 0;
    if (!g_host->change_goes_ahead()) return 0;
    return g_host->files.erase(from_utf16(path)) == 1;
}
Bool32 ZARVO_WINAPI fake_move_file_ex(Char16 const* from, Char16 const* to, u32 flags) {
    {
        // As in fake_flush, the thread is noted under a short lock of its own, so a held move does
        // not block the other file functions.
        std::lock_guard lock(g_host->mutex);
        g_host->move_threads.push_back(std::this_thread::get_id());
    }
    while (g_host->hold_moves.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard lock(g_host->mutex);
    std::string source = from_utf16(from), target = from_utf16(to);
    auto const& locked = g_host->locked_targets;
    if (g_host->next_call_fails("MoveFileExW")) return 0;
    if (!g_host->change_goes_ahead()) return 0;
    // A locked target refuses the move even when the flags allow replacing it.
    if (std::find(locked.begin(), locked.end(), target) != locked.end()) return 0;
    if (!g_host->files.count(source)) return 0;
    // Bit 1 is MOVEFILE_REPLACE_EXISTING; without it an existing target makes the move fail.
    if (g_host->files.count(target) && (flags & 1) == 0) return 0;
    g_host->files[target] = g_host->files[source];
    g_host->files.erase(source);
    return 1;
}

// The cells the link fields point at; the module reads them at every call.
struct Cells {
    AllocFn alloc = fake_alloc;
    FreeFn free = fake_free;
    ReallocFn realloc = fake_realloc;
    AbortFn abort = fake_abort;
    MemcpyFn memcpy = fake_memcpy;
    MemcpyFn memmove = fake_memmove;
    MemsetFn memset = fake_memset;
    MemcmpFn memcmp = fake_memcmp;
    void* frame_handler = nullptr;
    ThreadIdFn thread_id = fake_thread_id;
    SleepFn sleep = fake_sleep;
    LockFn lock = fake_lock;
    LockFn unlock = fake_unlock;
    PerfFn counter = fake_counter;
    PerfFn frequency = fake_frequency;
    DebugOutputFn debug_output = fake_debug_output;
    CreateFileFn create_file = fake_create_file;
    ReadFileFn read_file = fake_read_file;
    WriteFileFn write_file = fake_write_file;
    FlushFileFn flush_file = fake_flush;
    CloseHandleFn close_handle = fake_close;
    ModuleFileNameFn module_file_name = fake_module_file_name;
};
Cells g_cells;

// A global with a constructor that allocates (a String, a Vector) runs
// before any test installs the host, on a link that is still empty: said,
// rather than a crash that names nothing. The module's own build refuses
// such globals by name.
constexpr char kAllocBeforeInstall[] =
    "zarvo: memory was asked for before the test host was installed: a global or static object with a "
    "constructor (a String, Vector or RefPtr?) in the mod or its tests. A Zarvo module runs no constructors at "
    "load: use constexpr or constinit globals, or build the value in define_mod (the module's link names the "
    "global).\n";
[[noreturn]] void allocated_before_install() {
    (void)!::write(2, kAllocBeforeInstall, sizeof kAllocBeforeInstall - 1);
    std::_Exit(70);
}
void* ZARVO_WINAPI alloc_before_install(usize) { allocated_before_install(); }
void* ZARVO_WINAPI realloc_before_install(void*, usize) { allocated_before_install(); }
// The link holds the address of a function pointer, so each function needs a variable to point at.
// Both are constant-initialized and hence ready before any constructor runs.
AllocFn const g_alloc_before_install = alloc_before_install;
ReallocFn const g_realloc_before_install = realloc_before_install;
// Before any other constructor of the program.
__attribute__((constructor(101))) void fill_alloc_before_install() {
    // 101 is the first priority open to programs, as 0 to 100 are reserved. A cell that is already
    // set is kept, and install() overwrites both later.
    if (ZARVO_LINK.alloc.cell == nullptr) ZARVO_LINK.alloc.cell = &g_alloc_before_install;
    if (ZARVO_LINK.realloc.cell == nullptr) ZARVO_LINK.realloc.cell = &g_realloc_before_install;
}

}  // namespace

std::string to_utf8(char16_t const* text) { return from_utf16(text); }

// Expects valid UTF-8: continuation bytes are masked but not checked, and a sequence cut off by
// the end of the text yields what was gathered so far.
std::u16string to_utf16_text(std::string const& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        // The mask keeps the lead byte's payload: for length 3 it is 0x0F, so E2 82 AC gives
        // 0x20AC.
        char32_t c = length == 1 ? byte : byte & (0x7F >> length);
        for (int k = 1; k < length && i + k < text.size(); ++k) c = (c << 6) | (text[i + k] & 0x3F);
        i += length;
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

// Splits at the last separator of either kind, so "C:\x" has the parent "C:". Where parents are
// required, that entry must be in the map as a folder too.
std::string parent_of(std::string const& path) {
    size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

void FakeHost::install_game_file_imports() {
    // Reserved once per process and reused: tests in one process share it.
    static uint8_t* game = static_cast<uint8_t*>(
        mmap(nullptr, 0x6800000, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
    static void* functions[] = {reinterpret_cast<void*>(fake_get_file_attributes),
                                reinterpret_cast<void*>(fake_create_directory),
                                reinterpret_cast<void*>(fake_delete_file),
                                reinterpret_cast<void*>(fake_move_file_ex)};
    u32 const offsets[] = {0x6793950, 0x67938F8, 0x6793908, 0x6793D88};
    // The two arrays are matched by position, so an added or moved function needs its offset in
    // the same place. Each offset plus 8 must stay within the mapped size.
    for (int i = 0; i < 4; ++i) std::memcpy(game + offsets[i], &functions[i], 8);
    ZARVO_LINK.game_base = reinterpret_cast<u64>(game);
    ZARVO_LINK.game_timestamp = 0x6AF783D4;
}

FakeHost& FakeHost::install() {
    // A fresh host each time: tests start from a clean slate. The old one is
    // leaked on purpose, as blocks from it may still be freed later.
    g_host = new FakeHost();
    HostLink& link = ZARVO_LINK;
    // Back to 0 on each install, so a test that needs the game's file imports calls
    // install_game_file_imports() again.
    link.game_base = 0;
    link.cheat_input_next = 0;
    link.game_timestamp = 0x6AF783D4;
    link.mod_index = 0;
    link.mod_count = 1;
    link.alloc.cell = &g_cells.alloc;
    link.free.cell = &g_cells.free;
    link.realloc.cell = &g_cells.realloc;
    link.abort.cell = &g_cells.abort;
    link.memcpy.cell = &g_cells.memcpy;
    link.memmove.cell = &g_cells.memmove;
    link.memset.cell = &g_cells.memset;
    link.memcmp.cell = &g_cells.memcmp;
    link.frame_handler.cell = &g_cells.frame_handler;
    link.current_thread_id.cell = &g_cells.thread_id;
    link.sleep.cell = &g_cells.sleep;
    link.lock.cell = &g_cells.lock;
    link.unlock.cell = &g_cells.unlock;
    link.perf_counter.cell = &g_cells.counter;
    link.perf_frequency.cell = &g_cells.frequency;
    link.debug_output.cell = &g_cells.debug_output;
    link.create_file.cell = &g_cells.create_file;
    link.read_file.cell = &g_cells.read_file;
    link.write_file.cell = &g_cells.write_file;
    link.flush_file.cell = &g_cells.flush_file;
    link.close_handle.cell = &g_cells.close_handle;
    link.module_file_name.cell = &g_cells.module_file_name;
    // Orders the cell writes before ready, so that a thread which sees ready set, with matching
    // acquire ordering, finds the link filled.
    std::atomic_thread_fence(std::memory_order_release);
    link.ready = 1;
    return *g_host;
}

FakeHost& FakeHost::get() { return *g_host; }

// Counts each service separately from 0, so {"WriteFile", 1} fails the second write. Takes no lock
// itself: callers hold the mutex.
bool FakeHost::next_call_fails(std::string const& service) {
    int call = call_counts[service]++;
    return failing_calls.count({service, call}) != 0;
}

void FakeHost::set_this_thread_id(uint32_t id) { t_thread_id = id; }

std::vector<std::string> FakeHost::debug_lines() const {
    std::lock_guard lock(mutex);
    return debug;
}

std::vector<std::string> FakeHost::log_texts() const {
    std::vector<std::string> texts;
    // Strips 20 leading and 2 trailing characters, so a 30-character line yields 8. Lines must
    // have at least 22 characters.
    for (std::string const& line : debug_lines()) texts.push_back(line.substr(20, line.size() - 22));
    return texts;
}

void FakeHost::clear_debug_lines() {
    std::lock_guard lock(mutex);
    debug.clear();
}

// Returns "" for a missing path as well as for an empty file, so it cannot tell the two apart.
std::string FakeHost::file(std::string const& path) const {
    std::lock_guard lock(mutex);
    auto found = files.find(path);
    return found == files.end() ? std::string() : found->second.bytes;
}

}  // namespace zarvo::testing
