#include "storage/saved_settings.h"

#include <atomic>
#include <new>

#include "engine/notification.h"
#include "link/link.h"
#include "log/log.h"
#include "sys/files.h"
#include "win32/thread_functions.h"
#include "win32/wait_results.h"

namespace zarvo {

namespace {

// Plain runs between the bytes that need an escape are copied whole.
void append_escaped(StringBuilder& out, StringView value) {
    usize run = 0;
    for (usize i = 0; i < value.size(); ++i) {
        char c = value.data()[i];
        if (c != '\\' && c != '"' && c != '\n' && c != '\t' && c != '\r') continue;
        out.append(value.substr(run, i - run));
        run = i + 1;
        switch (c) {
            case '\\': out.append("\\\\"); break;
            case '"': out.append("\\\""); break;
            case '\n': out.append("\\n"); break;
            case '\t': out.append("\\t"); break;
            default: break;  // a carriage return is dropped
        }
    }
    out.append(value.substr(run));
}

}  // namespace

String saved_settings_text(Config const& saved) {
    SectionPlaces places = section_places(saved);
    // The size before any escape, so that the text mostly grows once.
    usize size = kSavedSettingsHeader.size();
    for (StringView section : places.sections) size += section.size() + 4;
    for (KeyPlace place : places.keys)
        size += saved.entries[place.first].key.size() + saved.entries[place.last].value.size() + 6;
    StringBuilder text;
    text.reserve(size);
    text.append(kSavedSettingsHeader);
    for (usize group = 0; group < places.sections.size(); ++group) {
        StringView section = places.sections[group];
        if (group != 0) text.append('\n');
        text.append('[');
        text.append(section);
        text.append("]\n");
        for (usize k = places.starts[group]; k < places.starts[group + 1]; ++k) {
            KeyPlace place = places.keys[k];
            text.append(name_at(saved, section, place));
            text.append(" = \"");
            append_escaped(text, saved.entries[place.last].value);
            text.append("\"\n");
        }
    }
    return std::move(text).to_string();
}

namespace {

// One module copy runs one mod, so its one file's state is the module's.
struct SavedFileState {
    bool keep_old_file = false;  // the first save copies the file to settings.toml.bak
    bool failure_shown = false;  // a failed save was shown in the game's feed
};
constinit SavedFileState g_file;

ErrorOr<void> save(StringView package, StringView text) {
    if (g_file.keep_old_file) {
        // What the table lacks stays in the copy; without one, nothing is overwritten.
        ErrorOr<void> kept = keep_mod_file_backup(package, "settings.toml");
        if (kept.is_error()) return kept;
        log_format("config: mods\\{}\\{} was not read whole; the old file is kept as {}.bak", package,
                   "settings.toml", "settings.toml");
        g_file.keep_old_file = false;
    }
    return write_mod_file(package, "settings.toml", text);
}

void show_later(String notice);

// Logged where the save ran; the feed is the game's, so the writer leaves
// its text for the next frame.
ErrorOr<void> save_and_report(StringView package, StringView text, bool on_frame) {
    ErrorOr<void> written = save(package, text);
    if (!written.is_error()) return {};
    // Said once per failed save: the change would otherwise be lost at the
    // next start without a word. The player hears it once, in the feed.
    log_format("config: mods\\{}\\{} not saved: {}", package, "settings.toml", written.error());
    if (!on_frame)
        show_later(format("Zarvo: {} settings not saved: {}", package, written.error()));
    else if (!g_file.failure_shown)
        g_file.failure_shown = notify(format("Zarvo: {} settings not saved: {}", package, written.error()).view());
    return written;
}

// The file operations are several round trips to the system (under Wine,
// each one to its server) and would hold the frame: a writer thread does
// them. One save waits at most; a newer one takes its place, so the file
// ends with the newest text and saves never cross.
constexpr u32 kWriterEndMs = 3'000;

enum class Writer : u8 { None, Running, Failed };

struct WriterTexts {
    String pending_package;
    String pending_text;
    String notice;
};
static_assert(sizeof(String) == 3 * sizeof(void*), "an all-zero String must be an empty one");

struct WriterState {
    Writer writer;
    Handle thread;
    Handle event;
    bool stopping;
    bool has_pending;
    // A constinit home for the texts: no constructor ever runs for statics here.
    alignas(WriterTexts) unsigned char storage[sizeof(WriterTexts)];
    WriterTexts& texts() { return *std::launder(reinterpret_cast<WriterTexts*>(storage)); }
};

constinit u64 g_writer_lock = 0;
constinit WriterState g_writer{};
constinit std::atomic<bool> g_notice_waiting{false};  // read by every frame without the lock

void show_later(String notice) {
    LinkLock lock(&g_writer_lock);
    g_writer.texts().notice = std::move(notice);
    g_notice_waiting.store(true, std::memory_order_release);
}

u32 ZARVO_WINAPI writer(void*) {
    ThreadFunctions const* threads = thread_functions();
    for (;;) {
        // Started asleep: the save that started it sets the event.
        if (threads->wait_for_single_object(g_writer.event, kWaitInfinite) != kWaitObject0) return 1;
        for (;;) {
            String package, text;
            {
                LinkLock lock(&g_writer_lock);
                if (!g_writer.has_pending) {
                    if (g_writer.stopping) return 0;
                    break;
                }
                package = std::move(g_writer.texts().pending_package);
                text = std::move(g_writer.texts().pending_text);
                g_writer.has_pending = false;
            }
            (void)save_and_report(package.view(), text.view(), false);
        }
    }
}

// Under the lock: the thread once per module copy; false leaves the save
// to the caller.
bool writer_running() {
    if (g_writer.writer != Writer::None) return g_writer.writer == Writer::Running;
    ThreadFunctions const* threads = thread_functions();
    if (threads == nullptr) return false;
    g_writer.writer = Writer::Failed;
    g_writer.event = threads->create_event(nullptr, 0, 0, nullptr);
    if (g_writer.event == nullptr) return false;
    g_writer.thread = threads->create_thread(nullptr, 0, writer, nullptr, 0, nullptr);
    if (g_writer.thread == nullptr) {
        ZARVO_LINK.close_handle.get()(g_writer.event);
        g_writer.event = nullptr;
        return false;
    }
    g_writer.stopping = false;
    g_writer.writer = Writer::Running;
    return true;
}

}  // namespace

void saved_settings_loaded(bool partial) { g_file = SavedFileState{partial, false}; }

ErrorOr<void> write_saved_settings(StringView package, Config const& saved) {
    String text = saved_settings_text(saved);
    Handle wake = nullptr;
    {
        LinkLock lock(&g_writer_lock);
        if (writer_running()) {
            g_writer.texts().pending_package = String(package);
            g_writer.texts().pending_text = std::move(text);
            g_writer.has_pending = true;
            wake = g_writer.event;
        }
    }
    // Handed on: a failure is logged by the writer and shown at a later frame.
    if (wake != nullptr) {
        thread_functions()->set_event(wake);
        return {};
    }
    return save_and_report(package, text.view(), true);
}

void show_settings_save_failure() {
    if (!g_notice_waiting.load(std::memory_order_acquire)) return;
    String notice;
    {
        LinkLock lock(&g_writer_lock);
        notice = std::move(g_writer.texts().notice);
        g_notice_waiting.store(false, std::memory_order_relaxed);
    }
    if (!g_file.failure_shown) g_file.failure_shown = notify(notice.view());
}

bool end_settings_writer() {
    Handle thread = nullptr;
    {
        LinkLock lock(&g_writer_lock);
        thread = g_writer.thread;
        g_writer.stopping = true;
    }
    if (thread == nullptr) return true;
    ThreadFunctions const* threads = thread_functions();
    threads->set_event(g_writer.event);
    // The last save is down, and the thread out of the module, before it may go.
    if (threads->wait_for_single_object(thread, kWriterEndMs) != kWaitObject0) return false;
    ZARVO_LINK.close_handle.get()(g_writer.thread);
    ZARVO_LINK.close_handle.get()(g_writer.event);
    {
        LinkLock lock(&g_writer_lock);
        g_writer.thread = g_writer.event = nullptr;
        g_writer.writer = Writer::None;
    }
    show_settings_save_failure();
    return true;
}

}  // namespace zarvo

