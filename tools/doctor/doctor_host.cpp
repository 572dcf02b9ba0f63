/*
 * Lets the module's code run in a console program by giving its host link plain Windows services.
 * fill_host_link stores the path reported as the executable, points each link entry at a cell
 * holding a function, and marks the link active, so it has to run before any module code that uses
 * the link. Files can be opened for reading only, and logged text gathers in a list that
 * take_logged_lines empties. The list and the path are plain globals, which suits a single thread.
 */
#include "doctor_host.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "link/host_link.h"
#include "link/link.h"

namespace zarvo::doctor {

namespace {

std::wstring g_executable;
std::vector<std::string> g_lines;

void* heap_alloc(usize size) { return HeapAlloc(GetProcessHeap(), 0, size); }
void heap_free(void* block) {
    if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}
// HeapReAlloc needs an existing block, so a null one becomes a first allocation. The three
// functions share the process heap, since a block must go back to the heap it came from.
void* heap_realloc(void* block, usize size) {
    return block == nullptr ? heap_alloc(size) : HeapReAlloc(GetProcessHeap(), 0, block, size);
}
// The fatal path's last line is among the kept ones: show them before going.
void abort_process() {
    for (auto const& line : g_lines) std::fprintf(stderr, "%s\n", line.c_str());
    // Flushed by hand because ExitProcess ends the program without returning through main.
    std::fflush(stderr);
    ExitProcess(3);
}
void* copy(void* d, void const* s, usize n) { return std::memcpy(d, s, n); }
void* move(void* d, void const* s, usize n) { return std::memmove(d, s, n); }
void* fill(void* d, int v, usize n) { return std::memset(d, v, n); }
int compare(void const* a, void const* b, usize n) { return std::memcmp(a, b, n); }
u32 thread_id() { return GetCurrentThreadId(); }
void sleep_ms(u32 ms) { Sleep(ms); }
// One thread: the lock words need no more than a mark.
void lock(u64* word) { *word = 1; }
void unlock(u64* word) { *word = 0; }
Bool32 counter(i64* value) {
    LARGE_INTEGER v;
    Bool32 ok = QueryPerformanceCounter(&v);
    *value = v.QuadPart;
    return ok;
}
Bool32 frequency(i64* value) {
    LARGE_INTEGER v;
    Bool32 ok = QueryPerformanceFrequency(&v);
    *value = v.QuadPart;
    return ok;
}
// "zarvo: [     0.001] text\r\n" as the module sends it.
void debug_output(char const* text) {
    std::string line(text);
    // Takes off the 7 characters of "zarvo: " first, so that the bracket of the time stamp stands
    // at the front.
    if (line.rfind("zarvo: ", 0) == 0) line.erase(0, 7);
    if (!line.empty() && line[0] == '[') {
        // Searched only when the line starts with a bracket: "[     0.001] text" becomes "text",
        // while a "] " inside a message without a stamp stays.
        auto close = line.find("] ");
        if (close != std::string::npos) line.erase(0, close + 2);
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    g_lines.push_back(line);
}
Handle create_file(Char16 const* path, u32 access, u32 share, void* security, u32 disposition, u32 flags,
                   Handle templ) {
    // The doctor only reads: anything that would write is refused.
    if ((access & GENERIC_WRITE) != 0 || disposition != OPEN_EXISTING) return INVALID_HANDLE_VALUE;
    return CreateFileW(reinterpret_cast<wchar_t const*>(path), access, share,
                       static_cast<SECURITY_ATTRIBUTES*>(security), disposition, flags, templ);
}
Bool32 read_file(Handle file, void* buffer, u32 size, u32* read, void* overlapped) {
    DWORD n = 0;
    Bool32 ok = ReadFile(file, buffer, size, &n, static_cast<OVERLAPPED*>(overlapped));
    if (read != nullptr) *read = n;
    return ok;
}
// Reports failure and a count of 0, so a caller that looks at either one sees that nothing was
// written.
Bool32 write_file(Handle, void const*, u32, u32* written, void*) {
    if (written != nullptr) *written = 0;
    return FALSE;
}
Bool32 flush_file(Handle) { return FALSE; }
Bool32 close_handle(Handle handle) { return CloseHandle(handle); }
// Follows GetModuleFileNameW: a path that doesn't fit is cut and terminated, and size itself is
// returned. With 30 characters and a size of 10, 9 are copied and 10 is returned. A size of 0
// leaves before size - 1 could wrap.
u32 module_file_name(void*, Char16* buffer, u32 size) {
    if (size == 0) return 0;
    u32 n = u32(g_executable.size());
    u32 kept = n < size ? n : size - 1;
    std::memcpy(buffer, g_executable.data(), kept * sizeof(Char16));
    buffer[kept] = 0;
    return n < size ? n : size;
}

// The cells the link points at.
AllocFn c_alloc = heap_alloc;
FreeFn c_free = heap_free;
ReallocFn c_realloc = heap_realloc;
AbortFn c_abort = abort_process;
MemcpyFn c_memcpy = copy;
MemcpyFn c_memmove = move;
MemsetFn c_memset = fill;
MemcmpFn c_memcmp = compare;
// The cell exists, but no frame handler is supplied.
void* c_frame_handler = nullptr;
ThreadIdFn c_thread = thread_id;
SleepFn c_sleep = sleep_ms;
LockFn c_lock = lock;
LockFn c_unlock = unlock;
PerfFn c_counter = counter;
PerfFn c_frequency = frequency;
DebugOutputFn c_debug = debug_output;
CreateFileFn c_create = create_file;
ReadFileFn c_read = read_file;
WriteFileFn c_write = write_file;
FlushFileFn c_flush = flush_file;
CloseHandleFn c_close = close_handle;
ModuleFileNameFn c_module_file_name = module_file_name;

}  // namespace

void fill_host_link(std::wstring const& game_folder) {
    g_executable = game_folder + L"velmora-doctor.exe";
    HostLink& link = ZARVO_LINK;
    link.mod_index = 0;
    link.mod_count = 1;
    // The link keeps the address of a cell, not the function, so the cells are globals that
    // outlive this call.
    link.alloc.cell = &c_alloc;
    link.free.cell = &c_free;
    link.realloc.cell = &c_realloc;
    link.abort.cell = &c_abort;
    link.memcpy.cell = &c_memcpy;
    link.memmove.cell = &c_memmove;
    link.memset.cell = &c_memset;
    link.memcmp.cell = &c_memcmp;
    link.frame_handler.cell = &c_frame_handler;
    link.current_thread_id.cell = &c_thread;
    link.sleep.cell = &c_sleep;
    link.lock.cell = &c_lock;
    link.unlock.cell = &c_unlock;
    link.perf_counter.cell = &c_counter;
    link.perf_frequency.cell = &c_frequency;
    link.debug_output.cell = &c_debug;
    link.create_file.cell = &c_create;
    link.read_file.cell = &c_read;
    link.write_file.cell = &c_write;
    link.flush_file.cell = &c_flush;
    link.close_handle.cell = &c_close;
    link.module_file_name.cell = &c_module_file_name;
    // Set after the cells, so the link isn't declared ready while entries are still unset.
    link.ready = 1;
    mark_link_active();
}

// Hands over the kept lines and leaves an empty list, so each line is returned once. Lines already
// taken are no longer printed by abort_process.
std::vector<std::string> take_logged_lines() { return std::exchange(g_lines, {}); }

}  // namespace zarvo::doctor
