#include "config/settings.h"

#include "link/host_link.h"
#include "log/log.h"
#include "support/utf.h"
#include "sys/files.h"
#include "sys/game_folder.h"

namespace zarvo {

namespace {

constexpr StringView kKnownSections[] = {"zarvo", "keys", "mod"};

StringView bytes_view(Vector<u8> const& bytes) {
    return StringView(reinterpret_cast<char const*>(bytes.data()), bytes.size());
}

void add_parse_warnings(ConfigLoad& load, StringView source, Config const& parsed) {
    for (auto const& error : parsed.errors) load.warnings.push(format("{} {}", source, error));
}

void read_framework_settings(ConfigLoad& load) {
    FrameworkSettings& s = load.settings;
    for (SectionEntry const& entry : section_entries(load.merged, "zarvo")) {
        StringView name = entry.name;
        bool* flag = name == "enabled"           ? &s.enabled
                     : name == "log_file"        ? &s.log_file
                     : name == "update"          ? &s.update
                     : name == "profile_actions" ? &s.profile_actions
                                                 : nullptr;
        bool accepted = true;
        if (flag != nullptr) {
            Optional<bool> value = value_as_bool(entry.value);
            if (value) *flag = *value;
            accepted = value.has_value();
        } else if (name == "profile_ms") {
            Optional<u64> value = value_as_number(entry.value);
            if (value) s.profile_ms = *value;
            accepted = value.has_value();
        } else if (name == "model_wait_ms") {
            Optional<u64> value = value_as_number(entry.value);
            accepted = value && *value <= kMaxModelWaitMs;
            if (accepted) s.model_wait_ms = *value;
        } else if (name == "runtime") {
            // Accepted as any text; nothing here reads it.
        } else {
            load.warnings.push(format("unknown setting `zarvo.{}`", name));
            continue;
        }
        if (!accepted) load.warnings.push(format("bad value for `zarvo.{}`: {}", name, entry.value));
    }
}

void warn_unknown_sections(ConfigLoad& load) {
    Vector<StringView> seen;
    for (auto const& entry : load.merged.entries) {
        StringView key = entry.key;
        usize dot = key.find('.');
        StringView top = dot == StringView::npos ? key : key.prefix(dot);
        bool known = false;
        for (StringView k : kKnownSections) known = known || top == k;
        if (known || seen.contains(top)) continue;
        seen.push(top);
        load.warnings.push(format("unknown section `[{}]` (known: [zarvo], [keys], [mod])", top));
    }
}

bool readable_in_saved_settings(StringView section) {
    return section == "mod" || section == "keys" || section.starts_with("mod.");
}

}  // namespace

void cap_warnings(Vector<String>& warnings, usize first, StringView source) {
    usize keep = first + kWarningsPerSource;
    if (warnings.size() <= keep) return;
    usize rest = warnings.size() - keep;
    warnings.truncate(keep);
    warnings.push(format("{} more warning(s) from {} not logged", rest, source));
}

ConfigLoad load_sources(StringView embedded, Optional<Vector<u8>> const& zarvo_toml) {
    ConfigLoad load;
    load.embedded_length = embedded.size();
    Config from_link = parse_config(is_valid_utf8(embedded) ? embedded : StringView());
    for (auto const& error : from_link.errors) load.warnings.push(format("embedded config {}", error));
    append_entries(load.merged, from_link);

    // The [zarvo] and section warnings count with zarvo.toml when it was
    // read, else with the embedded text.
    usize file_warnings = 0;
    if (zarvo_toml) {
        cap_warnings(load.warnings, 0, "embedded config");
        file_warnings = load.warnings.size();
        load.zarvo_toml_read = true;
        String text = utf8_lossy(bytes_view(*zarvo_toml));
        Config from_file = parse_config(text.view());
        add_parse_warnings(load, "zarvo.toml", from_file);
        append_entries(load.merged, from_file);
    }
    read_framework_settings(load);
    warn_unknown_sections(load);
    cap_warnings(load.warnings, file_warnings, zarvo_toml ? StringView("zarvo.toml") : StringView("embedded config"));
    return load;
}

usize load_saved_settings(ConfigLoad& load, Optional<Vector<u8>> const& settings_toml) {
    if (!settings_toml) return 0;
    usize first_warning = load.warnings.size();
    String text = utf8_lossy(bytes_view(*settings_toml));
    Config saved = parse_config(text.view());
    add_parse_warnings(load, "settings.toml", saved);
    usize appended = 0;
    for (SectionKeys const& group : sections_with_keys(saved)) {
        StringView section = group.section;
        if (!readable_in_saved_settings(section)) {
            load.warnings.push(format(
                "{}: section `[{}]` ignored (only [mod...] and [keys] are read there)", "settings.toml", section));
            continue;
        }
        for (SectionEntry const& entry : group.keys) {
            String key = format("{}.{}", section, entry.name);
            push_entry(load.merged, key.view(), entry.value);
            push_entry(load.saved_settings, key.view(), entry.value);
            ++appended;
        }
    }
    cap_warnings(load.warnings, first_warning, "settings.toml");
    load.saved_settings_read += appended;
    return appended;
}

ConfigLoad load_configuration() {
    usize length = 0;
    while (length < kEmbeddedConfigSize && ZARVO_LINK.embedded_config[length] != 0) ++length;
    StringView embedded(reinterpret_cast<char const*>(ZARVO_LINK.embedded_config), length);
    WideString path = path_under(game_folder(), "zarvo.toml");
    return load_sources(embedded, read_file(path.c_str(), kConfigFileLimit));
}

void load_mod_settings(ConfigLoad& load, StringView mod_id) {
    usize appended = load_saved_settings(load, read_mod_file(mod_id, "settings.toml"));
    if (appended > 0)
        log_format("config: {} saved setting(s) read from mods\\{}\\{}", appended, mod_id, "settings.toml");
}

}  // namespace zarvo
