#include "config/settings.h"

#include "link/host_link.h"
#include "log/log.h"
#include "support/ascii.h"
#include "support/text_index.h"
#include "support/utf.h"
#include "sys/files.h"
#include "sys/game_folder.h"

namespace zarvo {

namespace {

constexpr StringView kKnownSections[] = {"zarvo", "keys", "mod"};

StringView bytes_view(Vector<u8> const& bytes) {
    return StringView(reinterpret_cast<char const*>(bytes.data()), bytes.size());
}

// Whether one more warning of the source whose warnings begin at `first` is
// kept. Past the cap a warning is only counted in `dropped`, for
// cap_warnings: a file of garbage has a bad line per line, and formatting
// lines the log never shows would cost more than the parse.
bool keeps_another(Vector<String> const& warnings, usize first, usize& dropped) {
    if (warnings.size() - first < kWarningsPerSource) return true;
    ++dropped;
    return false;
}

void add_parse_warnings(ConfigLoad& load, usize first, usize& dropped, StringView source, Config const& parsed) {
    for (auto const& error : parsed.errors)
        if (keeps_another(load.warnings, first, dropped)) load.warnings.push(format("{} {}", source, error));
}

// Sees each name once with its last value. A bad value in zarvo.toml therefore hides a good one
// from the embedded text, and the field keeps its default rather than falling back to the earlier
// source.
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
            // A wait above the limit is refused with a warning, not lowered to the limit. The null
            // test comes first, so an unreadable number is never dereferenced.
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

// Judges only the part before the first dot, so "mod.a.x" passes as "mod". Each unknown name is
// reported once, however many keys it has.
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

// The dot in "mod." matters: it admits "mod.a" but not "model".
bool readable_in_saved_settings(StringView section) {
    return section == "mod" || section == "keys" || section.starts_with("mod.");
}

}  // namespace

namespace {

// A file whose lines end in a carriage return alone (an old Mac editor's)
// would read as one line, a comment if it starts with one, and the next
// save would write its settings away: each carriage return ends a line.
String with_line_ends(String text, StringView source, Vector<String>& warnings) {
    StringView view = text.view();
    if (view.contains('\n') || !view.contains('\r')) return text;
    StringBuilder lines;
    lines.reserve(view.size());
    for (char c : view) lines.append(c == '\r' ? '\n' : c);
    warnings.push(format("{} ends its lines with a carriage return alone; read each as a line end", source));
    return std::move(lines).to_string();
}

// The lines a file's text gives: all of them, or, when its read stopped at
// `limit` (shown as "16 MiB"), those before the cut, said once.
static_assert(kConfigFileLimit == 64 * 1024 && kModFileLimit == 16 * 1024 * 1024, "the limits the lines name");
StringView lines_read(String const& text, bool cut, StringView source, StringView limit, Vector<String>& warnings) {
    if (!cut) return text.view();
    warnings.push(format("{}: over the {} read limit; only the lines before it are read", source, limit));
    return lines_before_cut(text.view());
}

}  // namespace

String config_file_text(Vector<u8> const& bytes, StringView source, Vector<String>& warnings) {
    StringView text = bytes_view(bytes);
    bool little = text.starts_with("\xFF\xFE"), big = text.starts_with("\xFE\xFF");
    if (!little && !big)
        return with_line_ends(utf8_lossy(text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text), source, warnings);
    // Notepad's "Unicode": read as the text it is, not as 50 bad lines.
    Vector<char16_t> units;
    units.reserve(text.size() / 2);
    for (usize i = 2; i + 1 < text.size(); i += 2) {
        u8 first = static_cast<u8>(text[i]), second = static_cast<u8>(text[i + 1]);
        units.push(static_cast<char16_t>(little ? first | second << 8 : second | first << 8));
    }
    warnings.push(format("{} is UTF-16 ({}); read it converted to UTF-8", source,
                         little ? StringView("little-endian") : StringView("big-endian")));
    return with_line_ends(from_utf16(std::span<char16_t const>(units.data(), units.size())), source, warnings);
}

void cap_warnings(Vector<String>& warnings, usize first, StringView source, usize dropped) {
    usize keep = first + kWarningsPerSource;
    if (warnings.size() <= keep && dropped == 0) return;
    usize rest = (warnings.size() > keep ? warnings.size() - keep : 0) + dropped;
    warnings.truncate(keep);
    warnings.push(format("{} more warning(s) from {} not logged", rest, source));
}

ConfigLoad load_sources(StringView embedded, Optional<Vector<u8>> const& zarvo_toml, bool zarvo_toml_cut) {
    ConfigLoad load;
    load.embedded_length = embedded.size();
    Config from_link = parse_config(is_valid_utf8(embedded) ? embedded : StringView());
    for (auto const& error : from_link.errors) load.warnings.push(format("embedded config {}", error));
    append_entries(load.merged, from_link);

    // The [zarvo] and section warnings count with zarvo.toml when it was
    // read, else with the embedded text.
    usize file_warnings = 0, dropped = 0;
    load.zarvo_toml_first = load.merged.entries.size();
    if (zarvo_toml) {
        cap_warnings(load.warnings, 0, "embedded config");
        file_warnings = load.warnings.size();
        load.zarvo_toml_read = true;
        String text = config_file_text(*zarvo_toml, "zarvo.toml", load.warnings);
        Config from_file = parse_config(lines_read(text, zarvo_toml_cut, "zarvo.toml", "64 KiB", load.warnings));
        add_parse_warnings(load, file_warnings, dropped, "zarvo.toml", from_file);
        append_entries(load.merged, from_file);
    }
    load.saved_settings_first = load.merged.entries.size();
    read_framework_settings(load);
    warn_unknown_sections(load);
    cap_warnings(load.warnings, file_warnings, zarvo_toml ? StringView("zarvo.toml") : StringView("embedded config"),
                 dropped);
    return load;
}

usize load_saved_settings(ConfigLoad& load, Optional<Vector<u8>> const& settings_toml, bool cut) {
    if (!settings_toml) return 0;
    usize first_warning = load.warnings.size(), dropped = 0;
    String text = config_file_text(*settings_toml, "settings.toml", load.warnings);
    // Past the limit, said rather than blaming the line the limit fell in.
    Config saved = parse_config(lines_read(text, cut, "settings.toml", "16 MiB", load.warnings));
    add_parse_warnings(load, first_warning, dropped, "settings.toml", saved);
    // The next save writes only the entries: whatever they lack is lost then.
    bool partial = cut || !saved.errors.is_empty() || (text.view().find("\xEF\xBF\xBD") != StringView::npos &&
                                                         !is_valid_utf8(bytes_view(*settings_toml)));
    // A player who edits zarvo.toml after a save is told why the edit does
    // not count: one line per key the saved file takes over.
    TextIndex from_zarvo_toml;
    Vector<ConfigEntry> const& merged = load.merged.entries;
    usize first = load.zarvo_toml_first, end = load.saved_settings_first;
    auto key_at = [&merged, first](usize i) { return merged[first + i].key.view(); };
    Vector<usize> latest;  // per key's first entry, where its last (winning) value lies
    for (usize i = first; i < end && i < merged.size(); ++i) {
        latest.push(i);
        if (Optional<usize> at = from_zarvo_toml.find(merged[i].key.view(), key_at))
            latest[*at] = i;
        else
            from_zarvo_toml.insert(merged[i].key.view(), i - first);
    }
    usize appended = 0;
    // The saved entries' texts move to the saved table; the merged one gets
    // copies. A section's name borrows from a key that moves, but a moved
    // text keeps its bytes where they are.
    SectionPlaces places = section_places(saved);
    load.merged.entries.reserve(load.merged.entries.size() + places.keys.size());
    load.saved_settings.entries.reserve(load.saved_settings.entries.size() + places.keys.size());
    for (usize group = 0; group < places.sections.size(); ++group) {
        StringView section = places.sections[group];
        if (!readable_in_saved_settings(section)) {
            if (keeps_another(load.warnings, first_warning, dropped))
                load.warnings.push(format("{}: section `[{}]` ignored (only [mod...] and [keys] are read there)",
                                          "settings.toml", section));
            partial = true;
            continue;
        }
        for (usize k = places.starts[group]; k < places.starts[group + 1]; ++k) {
            KeyPlace place = places.keys[k];
            // The first entry of a name has "section.name" as its key; the
            // parser's sections and names are lower case already.
            String key = std::move(saved.entries[place.first].key);
            String value = std::move(saved.entries[place.last].value);
            // The same value in both files changes nothing a player sees.
            Optional<usize> at = from_zarvo_toml.find(key.view(), key_at);
            if (at && merged[latest[*at]].value.view() != value.view() &&
                keeps_another(load.warnings, first_warning, dropped))
                load.warnings.push(format("`{}` from settings.toml overrides zarvo.toml", key.view()));
            load.merged.entries.push(ConfigEntry{key.clone(), value.clone()});
            load.saved_settings.entries.push(ConfigEntry{std::move(key), std::move(value)});
            ++appended;
        }
    }
    cap_warnings(load.warnings, first_warning, "settings.toml", dropped);
    load.saved_settings_read += appended;
    load.saved_settings_partial = load.saved_settings_partial || partial;
    return appended;
}

Optional<StringView> source_of(ConfigLoad const& load, StringView key) {
    Vector<ConfigEntry> const& entries = load.merged.entries;
    for (usize i = entries.size(); i > 0; --i) {
        if (!equals_ignoring_ascii_case(entries[i - 1].key, key)) continue;
        if (i - 1 >= load.saved_settings_first) return StringView("settings.toml");
        if (i - 1 >= load.zarvo_toml_first) return StringView("zarvo.toml");
        return StringView("embedded config");
    }
    return none;
}

ConfigLoad load_configuration() {
    usize length = 0;
    while (length < kEmbeddedConfigSize && ZARVO_LINK.embedded_config[length] != 0) ++length;
    StringView embedded(reinterpret_cast<char const*>(ZARVO_LINK.embedded_config), length);
    WideString path = path_under(game_folder(), "zarvo.toml");
    Optional<Vector<u8>> zarvo_toml = read_file(path.c_str(), kConfigFileLimit + 1);
    bool cut = zarvo_toml && zarvo_toml->size() > kConfigFileLimit;
    if (cut) zarvo_toml->truncate(kConfigFileLimit);
    return load_sources(embedded, zarvo_toml, cut);
}

void load_mod_settings(ConfigLoad& load, StringView mod_id) {
    ModFileRead read = read_mod_file_with_recovery(mod_id, "settings.toml");
    if (read.recovered)
        log_format("config: mods\\{}\\{} read from the copy an interrupted save left ({}.new)", mod_id, "settings.toml",
                   "settings.toml");
    usize appended = load_saved_settings(load, read.bytes, read.cut);
    if (appended > 0)
        log_format("config: {} saved setting(s) read from mods\\{}\\{}", appended, mod_id, "settings.toml");
}

}  // namespace zarvo
