#include "log/log.h"

#include "link/link.h"
#include "log/clock.h"
#include "win32/thread_functions.h"
#include "win32/wait_results.h"

namespace zarvo {

namespace {

constexpr u32 kGenericWrite = 0x40000000;
constexpr u32 kShareAll = 0x1 | 0x2 | 0x4;  // read, write, delete
constexpr u32 kCreateAlways = 2;
constexpr u32 kNormalAttributes = 0x80;
// After its last flush the flusher looks for new lines every 5 ms for a
// second before it sleeps on its event: a writer then marks the file
// without a system call.
constexpr u32 kAwakeLookMs = 5;
constexpr u32 kAwakeLooks = 200;
constexpr u32 kDrainWaitsMs = 2'000;
constexpr u32 kFlusherEndMs = 3'000;

enum class Flusher : u8 { None, Running, Gone };

// The line is written on the caller's thread, so every reader of the file
// sees it at once and in order; only the flush, which waits for the disk,
// is the flusher thread's.
struct LogState {
    bool open;
    Handle handle;
    u64 origin_ms;
    Flusher flusher;
    Handle thread;
    Handle event;
    bool asleep;     // waits without limit: a writer sets the event
    bool stopping;   // told to end once nothing is left to flush
    bool unflushed;  // a line was written since the last flush began
    bool flushing;
    Handle flushing_handle;
    Handle retired;  // closed by the flusher once its flush of it returns
};

constinit u64 g_log_lock = 0;
constinit LogState g_log{};

// Windows reports a failed file creation with a handle of all one bits, not with null, so both are
// refused.
bool is_valid_handle(Handle h) { return h != nullptr && h != reinterpret_cast<Handle>(~uptr(0)); }

// Under the lock: a handle the flusher may be flushing right now is left
// for it to close.
void let_go_of(Handle handle) {
    if (g_log.flushing && g_log.flushing_handle == handle)
        g_log.retired = handle;
    else
        ZARVO_LINK.close_handle.get()(handle);
}

// Under the lock: the file is no more.
void drop_file() {
    if (g_log.open) let_go_of(g_log.handle);
    g_log.open = false;
    g_log.handle = nullptr;
    g_log.unflushed = false;
}

u32 ZARVO_WINAPI flusher(void*) {
    ThreadFunctions const* threads = thread_functions();
    // Started asleep: the first line written sets the event.
    if (threads->wait_for_single_object(g_log.event, kWaitInfinite) != kWaitObject0) {
        LinkLock lock(&g_log_lock);
        g_log.flusher = Flusher::Gone;
        return 1;
    }
    u32 looks = 0;
    for (;;) {
        Handle target = nullptr;
        bool sleep = false;
        {
            LinkLock lock(&g_log_lock);
            if (g_log.unflushed && g_log.open) {
                target = g_log.handle;
                g_log.unflushed = false;
                g_log.flushing = true;
                g_log.flushing_handle = target;
            } else if (g_log.stopping) {
                return 0;
            } else {
                sleep = looks >= kAwakeLooks;
                g_log.asleep = sleep;
            }
        }
        if (target != nullptr) {
            // The log never reports its own failures: a failed flush keeps the file.
            ZARVO_LINK.flush_file.get()(target);
            LinkLock lock(&g_log_lock);
            g_log.flushing = false;
            g_log.flushing_handle = nullptr;
            if (g_log.retired != nullptr) ZARVO_LINK.close_handle.get()(g_log.retired);
            g_log.retired = nullptr;
            looks = 0;
            continue;
        }
        u32 const waited = threads->wait_for_single_object(g_log.event, sleep ? kWaitInfinite : kAwakeLookMs);
        if (waited == kWaitTimeout && !sleep) {
            ++looks;
        } else if (waited != kWaitObject0) {
            // Without its wait the thread cannot go on: writers flush again.
            LinkLock lock(&g_log_lock);
            g_log.flusher = Flusher::Gone;
            return 1;
        }
    }
}

// Once a file is open and no flusher runs: its event, then the thread. A
// flusher that cannot be started leaves the flush to the writers.
void start_flusher() {
    ThreadFunctions const* threads = thread_functions();
    if (threads == nullptr) return;
    {
        LinkLock lock(&g_log_lock);
        if (!g_log.open || g_log.flusher != Flusher::None) return;
        g_log.event = threads->create_event(nullptr, 0, 0, nullptr);
        if (g_log.event == nullptr) return;
        g_log.stopping = false;
        g_log.asleep = true;
        // Running before the thread exists: it reads the state under the lock.
        g_log.flusher = Flusher::Running;
        g_log.thread = threads->create_thread(nullptr, 0, flusher, nullptr, 0, nullptr);
        if (g_log.thread != nullptr) return;
        g_log.flusher = Flusher::None;
        ZARVO_LINK.close_handle.get()(g_log.event);
        g_log.event = nullptr;
    }
}

void start(Char16 const* path) {
    // The old file's lines reach its disk before it is replaced.
    log_drain();
    {
        LinkLock lock(&g_log_lock);
        g_log.origin_ms = now_ms();
        Handle created = nullptr;
        if (path != nullptr)
            created = ZARVO_LINK.create_file.get()(path, kGenericWrite, kShareAll, nullptr, kCreateAlways,
                                                   kNormalAttributes, nullptr);
        drop_file();
        g_log.open = is_valid_handle(created);
        g_log.handle = g_log.open ? created : nullptr;
    }
    start_flusher();
}

// Debugger copy: "zarvo: " + bytes without NULs + terminator.
void send_to_debugger(StringView line) {
    Vector<char> copy;
    // Seven bytes for the prefix and one for the terminator.
    copy.reserve(line.size() + 8);
    for (char c : StringView("zarvo: ")) copy.push(c);
    // The debugger service takes a C string, so a NUL inside the line would cut off the rest.
    for (char c : line)
        if (c != '\0') copy.push(c);
    copy.push('\0');
    ZARVO_LINK.debug_output.get()(copy.data());
}

}  // namespace

void log_start(Char16 const* path) { start(path); }
void log_start_without_file() { start(nullptr); }

bool log_drain() {
    for (u32 waited = 0;; ++waited) {
        {
            LinkLock lock(&g_log_lock);
            if (g_log.flusher != Flusher::Running || (!g_log.unflushed && !g_log.flushing)) return true;
        }
        if (waited == kDrainWaitsMs) return false;
        ZARVO_LINK.sleep.get()(1);
    }
}

bool log_close() {
    log_drain();
    ThreadFunctions const* threads = thread_functions();
    Handle thread = nullptr;
    Handle wake = nullptr;
    {
        LinkLock lock(&g_log_lock);
        if (g_log.flusher != Flusher::None) {
            thread = g_log.thread;
            g_log.stopping = true;
            if (g_log.asleep) wake = g_log.event;
            g_log.asleep = false;
        }
    }
    if (thread != nullptr && threads != nullptr) {
        if (wake != nullptr) threads->set_event(wake);
        // The module may go once this answers: the flusher must have left it.
        if (threads->wait_for_single_object(thread, kFlusherEndMs) != kWaitObject0) return false;
    }
    LinkLock lock(&g_log_lock);
    if (thread != nullptr) {
        ZARVO_LINK.close_handle.get()(g_log.thread);
        ZARVO_LINK.close_handle.get()(g_log.event);
        g_log.thread = g_log.event = nullptr;
        g_log.flusher = Flusher::None;
        g_log.flushing = false;
        if (g_log.retired != nullptr) ZARVO_LINK.close_handle.get()(g_log.retired);
        g_log.retired = nullptr;
    }
    drop_file();
    return true;
}


bool log_file_open() {
    LinkLock lock(&g_log_lock);
    return g_log.open;
}

void format_log_line(StringBuilder& out, u64 elapsed_ms, StringView text) {
    // 83045 ms with the text "hi" gives "[    83.045] hi" and a CRLF; the zero padding keeps 45 ms
    // from reading as .45.
    format_into(out, "[{:>6}.{:03}] {}\r\n", elapsed_ms / 1000, elapsed_ms % 1000, text);
}

void log_line(StringView text) {
    // Reserved before the lock so nothing under it allocates: a fatal error
    // there would try to take the lock again.
    StringBuilder line;
    line.reserve(text.size() + 32);
    Handle wake = nullptr;
    {
        LinkLock lock(&g_log_lock);
        format_log_line(line, elapsed_since(now_ms(), g_log.origin_ms), text);
        if (g_log.open) {
            u32 size = static_cast<u32>(line.size());
            u32 written = 0;
            Bool32 ok = ZARVO_LINK.write_file.get()(g_log.handle, line.view().data(), size, &written, nullptr);
            if (ok == 0 || written != size) {
                drop_file();
            } else if (g_log.flusher == Flusher::Running) {
                g_log.unflushed = true;
                if (g_log.asleep) wake = g_log.event;
                g_log.asleep = false;
            } else {
                ZARVO_LINK.flush_file.get()(g_log.handle);
            }
        }
    }
    // The event stays set until the flusher waits: no wake-up is lost.
    if (wake != nullptr) thread_functions()->set_event(wake);
    send_to_debugger(line.view());
}

void log_fatal(StringView message) {
    char buffer[512];
    // The last byte is held back for the NUL the debugger output needs.
    usize kept = format_fixed(buffer, sizeof buffer - 1, "zarvo: FATAL: {}\r\n", message);
    buffer[kept] = '\0';
    if (auto debug_output = ZARVO_LINK.debug_output.get_or_null()) debug_output(buffer);
    // The debugger output comes first since it needs no lock. Without a lock service the file
    // cannot be guarded, so it is left alone.
    if (ZARVO_LINK.lock.get_or_null() == nullptr) return;
    LinkLock lock(&g_log_lock);
    if (g_log.open) {
        u32 written = 0;
        ZARVO_LINK.write_file.get()(g_log.handle, buffer, static_cast<u32>(kept), &written, nullptr);
        ZARVO_LINK.flush_file.get()(g_log.handle);
    }
}

void open_log_file(LogFileChoice const& choice, FunctionRef<bool(char16_t const* folder)> ensure_folder) {
    if (!choice.log_file) {
        log_start_without_file();
        return;
    }
    // Built on the folder's own UTF-16: a trip through UTF-8 would turn an
    // unpaired surrogate into U+FFFD and name another folder.
    auto start_at = [&](StringView name) {
        WideString path = choice.game_folder.clone();
        path.append(name);
        log_start(path.c_str());
    };
    u16 count = choice.mod_count == 0 ? 1 : choice.mod_count;
    if (count == 1) {
        start_at("zarvo.log");
        return;
    }
    WideString mods = choice.game_folder.clone();
    mods.append(StringView("mods"));
    // The result is not needed: if the folder is missing, the create below fails and
    // log_file_open() leads to the fallback in the game folder.
    ensure_folder(mods.c_str());
    start_at(format("mods\\{}.log", choice.package));
    if (log_file_open()) return;
    // Mod 0 falls back to the plain name and the others add their package, so they do not
    // overwrite its file.
    if (choice.mod_index != 0)
        start_at(format("zarvo-{}.log", choice.package));
    else
        start_at("zarvo.log");
}

}  // namespace zarvo
