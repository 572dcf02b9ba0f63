#include "storage/saved_settings.h"

#include "engine/notification.h"
#include "log/log.h"
#include "sys/files.h"

namespace zarvo {

namespace {

void append_escaped(StringBuilder& out, StringView value) {
    for (char c : value) {
        switch (c) {
            case '\\': out.append("\\\\"); break;
            case '"': out.append("\\\""); break;
            case '\n': out.append("\\n"); break;
            case '\t': out.append("\\t"); break;
            case '\r': break;
            default: out.append(c); break;
        }
    }
}

}  // namespace

String saved_settings_text(Config const& saved) {
    StringBuilder body;
    for (SectionKeys const& group : sections_with_keys(saved)) {
        if (body.size() != 0) body.append('\n');
        format_into(body, "[{}]\n", group.section);
        for (SectionEntry const& entry : group.keys) {
            format_into(body, "{} = \"", entry.name);
            append_escaped(body, entry.value);
            body.append("\"\n");
        }
    }
    StringBuilder text;
    text.append(kSavedSettingsHeader);
    text.append(body.view());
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

}  // namespace

void saved_settings_loaded(bool partial) { g_file = SavedFileState{partial, false}; }

ErrorOr<void> write_saved_settings(StringView package, Config const& saved) {
    String text = saved_settings_text(saved);
    ErrorOr<void> written = save(package, text.view());
    if (!written.is_error()) return {};
    // Said once per failed save: the change would otherwise be lost at the
    // next start without a word. The player hears it once, in the feed.
    log_format("config: mods\\{}\\{} not saved: {}", package, "settings.toml", written.error());
    if (!g_file.failure_shown)
        g_file.failure_shown = notify(format("Zarvo: {} settings not saved: {}", package, written.error()).view());
    return written;
}

}  // namespace zarvo
