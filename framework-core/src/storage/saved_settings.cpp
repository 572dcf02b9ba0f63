#include "storage/saved_settings.h"

#include <atomic>
#include <new>
#include <utility>

#include "engine/notification.h"
#include "link/link.h"
#include "log/log.h"
#include "storage/file_writer.h"
#include "sys/files.h"
#include "win32/game_imports.h"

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
    // Past the read limit the next start would read the file cut, and lose
    // every setting after the cut: the old file stays as it is.
    if (text.size() > kModFileLimit) return Error::file_error("the file would be over its 16 MiB read limit");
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

// The feed is the game's: a failure on the writer leaves its text for the
// game's thread. The first one waiting is kept, as the first of a run is
// the one shown.
constinit u64 g_notice_lock = 0;
struct WaitingNotice {
    alignas(String) unsigned char storage[sizeof(String)];
    String& get() { return *std::launder(reinterpret_cast<String*>(storage)); }
};
constinit WaitingNotice g_notice{};


ErrorOr<void> save_and_log(StringView package, StringView text) {
    ErrorOr<void> written = save(package, text);
    // Said once per failed save: the change would otherwise be lost at the
    // next start without a word. The player hears it once, in the feed.
    if (written.is_error())
        log_format("config: mods\\{}\\{} not saved: {}", package, "settings.toml", written.error());
    return written;
}

String notice_of(StringView package, Error const& error) {
    return format("Zarvo: {} settings not saved: {}", package, error);
}

void save_on_writer(StringView package, StringView text) {
    ErrorOr<void> written = save_and_log(package, text);
    if (!written.is_error() || g_settings_notice_waiting.load(std::memory_order_acquire)) return;
    String notice = notice_of(package, written.error());
    LinkLock lock(&g_notice_lock);
    std::swap(g_notice.get(), notice);
    g_settings_notice_waiting.store(true, std::memory_order_release);
}

}  // namespace

void saved_settings_loaded(bool partial) { g_file = SavedFileState{partial, false}; }

constinit std::atomic<bool> g_settings_notice_waiting{false};

ErrorOr<void> write_saved_settings(StringView package, Config const& saved) {
    String text = saved_settings_text(saved);
    // Looked up here, on the game's thread: the writer reads no game memory.
    resolve_file_imports();
    if (hand_to_file_writer(WrittenFile::Settings, save_on_writer, package, text)) return {};
    ErrorOr<void> written = save_and_log(package, text.view());
    if (written.is_error() && !g_file.failure_shown)
        g_file.failure_shown = notify(notice_of(package, written.error()).view());
    return written;
}

void show_waiting_settings_failure() {
    if (!g_settings_notice_waiting.load(std::memory_order_acquire)) return;
    String notice;
    {
        LinkLock lock(&g_notice_lock);
        std::swap(g_notice.get(), notice);
        g_settings_notice_waiting.store(false, std::memory_order_release);
    }
    if (!g_file.failure_shown) g_file.failure_shown = notify(notice.view());
}

}  // namespace zarvo
