/*
 * Writes log lines to the debugger output and, while one is open, to a file, through the services
 * of the host link. One LogState behind g_log_lock holds the file and the time origin; starting
 * the log replaces both, and log_line() stamps each line with the time since that origin. Each
 * function takes the lock for itself, so open_log_file() holds none while it starts a log and asks
 * whether the file opened.
 */
#include "log/log.h"

#include "link/link.h"
#include "log/clock.h"

namespace zarvo {

namespace {

constexpr u32 kGenericWrite = 0x40000000;
constexpr u32 kShareAll = 0x1 | 0x2 | 0x4;  // read, write, delete
constexpr u32 kCreateAlways = 2;
constexpr u32 kNormalAttributes = 0x80;

struct LogState {
    bool open;
    Handle handle;
    u64 origin_ms;
};

constinit u64 g_log_lock = 0;
constinit LogState g_log{false, nullptr, 0};

// Windows reports a failed file creation with a handle of all one bits, not with null, so both are
// refused.
bool is_valid_handle(Handle h) { return h != nullptr && h != reinterpret_cast<Handle>(~uptr(0)); }

void start(Char16 const* path) {
    LinkLock lock(&g_log_lock);
    g_log.origin_ms = now_ms();
    Handle created = nullptr;
    if (path != nullptr)
        created = ZARVO_LINK.create_file.get()(path, kGenericWrite, kShareAll, nullptr, kCreateAlways,
                                               kNormalAttributes, nullptr);
    // The old file is closed even when the new one could not be created. Until then both handles
    // may be open on one path, which the share flags permit.
    if (g_log.open) ZARVO_LINK.close_handle.get()(g_log.handle);
    g_log.open = is_valid_handle(created);
    g_log.handle = g_log.open ? created : nullptr;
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

void log_close() {
    LinkLock lock(&g_log_lock);
    if (g_log.open) ZARVO_LINK.close_handle.get()(g_log.handle);
    g_log.open = false;
    g_log.handle = nullptr;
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
    // The stamp and line end take at most 26 bytes, even with the 17 digits of seconds a u64 of
    // milliseconds can reach, so 32 extra are enough.
    line.reserve(text.size() + 32);
    {
        LinkLock lock(&g_log_lock);
        format_log_line(line, elapsed_since(now_ms(), g_log.origin_ms), text);
        if (g_log.open) {
            u32 size = static_cast<u32>(line.size());
            u32 written = 0;
            Bool32 ok = ZARVO_LINK.write_file.get()(g_log.handle, line.view().data(), size, &written, nullptr);
            // A short write counts as a failure. The file is then closed for good, and later lines
            // reach only the debugger until the log is started again.
            if (ok != 0 && written == size) {
                ZARVO_LINK.flush_file.get()(g_log.handle);
            } else {
                ZARVO_LINK.close_handle.get()(g_log.handle);
                g_log.open = false;
                g_log.handle = nullptr;
            }
        }
    }
    // Done after the lock is released because the copy allocates.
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
