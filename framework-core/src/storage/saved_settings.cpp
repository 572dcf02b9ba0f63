#include "storage/saved_settings.h"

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
    for (StringView section : section_names(saved)) {
        if (body.size() != 0) body.append('\n');
        format_into(body, "[{}]\n", section);
        for (SectionEntry const& entry : section_keys(saved, section)) {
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

ErrorOr<void> write_saved_settings(StringView package, Config const& saved) {
    String text = saved_settings_text(saved);
    ErrorOr<void> written = write_mod_file(package, "settings.toml", text.view());
    // Said once per failed save: the change would otherwise be lost at the
    // next start without a word.
    if (written.is_error())
        log_format("config: mods\\{}\\{} not saved: {}", package, "settings.toml", written.error());
    return written;
}

}  // namespace zarvo
