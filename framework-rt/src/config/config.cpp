// Lookups, edits and typed readers over a parsed configuration. Lookups of
// one key scan the list; whatever visits every entry finds names by hash, so
// a file of n entries costs n steps, not n squared.
#include "config/config.h"

#include "support/ascii.h"
#include "support/text_index.h"
#include "support/white_space.h"

namespace zarvo {

void format_to(StringBuilder& out, ConfigError const& error) {
    format_into(out, "line {}: {}", error.line, error.message);
}

Optional<StringView> get(Config const& config, StringView key) {
    for (usize i = config.entries.size(); i > 0; --i) {
        ConfigEntry const& entry = config.entries[i - 1];
        if (entry.key.size() == key.size() && equals_ignoring_ascii_case(entry.key, key)) return entry.value.view();
    }
    return none;
}

namespace {

struct NameAt {
    Vector<SectionEntry> const& pairs;
    StringView operator()(usize i) const { return pairs[i].name; }
};

// Adds the pair, or gives an earlier pair of that name the later value.
void set_pair(Vector<SectionEntry>& pairs, TextIndex& index, StringView name, StringView value) {
    if (Optional<usize> at = index.find(name, NameAt{pairs})) {
        pairs[*at].value = value;
        return;
    }
    pairs.push({name, value});
    index.insert(name, pairs.size() - 1);
}

Vector<SectionEntry> collect_section(Config const& config, StringView section, bool with_dotted_names) {
    Vector<SectionEntry> out;
    TextIndex index;
    for (ConfigEntry const& entry : config.entries) {
        StringView key = entry.key;
        // The dot first: it turns most keys away without comparing bytes.
        if (key.size() <= section.size() || key[section.size()] != '.' || !key.starts_with(section)) continue;
        StringView name = key.substr(section.size() + 1);
        if (!with_dotted_names && name.contains('.')) continue;
        set_pair(out, index, name, entry.value);
    }
    return out;
}

// The text before the key's last dot; "" without a dot.
StringView section_of(StringView key) {
    usize dot = key.rfind('.');
    return dot == StringView::npos ? StringView() : key.prefix(dot);
}

}  // namespace

Vector<SectionEntry> section_entries(Config const& config, StringView section) {
    return collect_section(config, section, true);
}

Vector<SectionEntry> section_keys(Config const& config, StringView section) {
    return collect_section(config, section, false);
}

Vector<StringView> section_names(Config const& config) {
    Vector<StringView> names;
    TextIndex index;
    auto name_at = [&names](usize i) { return names[i]; };
    for (ConfigEntry const& entry : config.entries) {
        StringView name = section_of(entry.key);
        if (index.find(name, name_at)) continue;
        names.push(name);
        index.insert(name, names.size() - 1);
    }
    return names;
}

Vector<SectionKeys> sections_with_keys(Config const& config) {
    Vector<SectionKeys> sections;
    TextIndex section_index;
    auto section_at = [&sections](usize i) { return sections[i].section; };
    // Each group's names, found through the whole key: a key without a
    // further dot names its section and its name at once.
    struct Place {
        usize section;
        usize pair;
    };
    Vector<Place> places;
    Vector<StringView> place_keys;
    TextIndex key_index;
    auto key_at = [&place_keys](usize i) { return place_keys[i]; };
    for (ConfigEntry const& entry : config.entries) {
        StringView key = entry.key;
        StringView section = section_of(key);
        // Keys of one section mostly follow each other: no lookup for those.
        Optional<usize> group;
        if (!sections.is_empty() && sections.last().section == section)
            group = sections.size() - 1;
        else
            group = section_index.find(section, section_at);
        if (!group) {
            sections.push(SectionKeys{section, {}});
            group = sections.size() - 1;
            section_index.insert(section, *group);
        }
        // Names come after a dot; a key without one has none (as section_keys
        // of "" finds nothing for it).
        if (key.size() == section.size()) continue;
        StringView name = key.substr(section.size() + 1);
        if (Optional<usize> seen = key_index.find(key, key_at)) {
            Place place = places[*seen];
            sections[place.section].keys[place.pair].value = entry.value;
            continue;
        }
        Vector<SectionEntry>& keys = sections[*group].keys;
        keys.push({name, entry.value});
        places.push({*group, keys.size() - 1});
        place_keys.push(key);
        key_index.insert(key, places.size() - 1);
    }
    return sections;
}

void push_entry(Config& config, StringView key, StringView value) {
    config.entries.push({to_ascii_lowercase(key), String(value)});
}

void remove_key(Config& config, StringView key) {
    Vector<ConfigEntry>& entries = config.entries;
    usize kept = 0;
    for (usize i = 0; i < entries.size(); ++i) {
        if (equals_ignoring_ascii_case(entries[i].key, key)) continue;
        if (kept != i) entries[kept] = std::move(entries[i]);
        ++kept;
    }
    entries.truncate(kept);
}

void append_entries(Config& config, Config& other) {
    config.entries.reserve(config.entries.size() + other.entries.size());
    for (ConfigEntry& entry : other.entries) config.entries.push(std::move(entry));
    other.entries.clear();
}

Optional<bool> value_as_bool(StringView text) {
    constexpr StringView kTrue[] = {"1", "yes", "on", "true"};
    constexpr StringView kFalse[] = {"0", "no", "off", "false"};
    text = trim_white_space(text);
    for (StringView word : kTrue)
        if (equals_ignoring_ascii_case(text, word)) return true;
    for (StringView word : kFalse)
        if (equals_ignoring_ascii_case(text, word)) return false;
    return none;
}

namespace {

// The digit's value, or 16 when it is no digit at all.
u32 digit_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<u32>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<u32>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<u32>(c - 'A' + 10);
    return 16;
}

}  // namespace

Optional<u64> value_as_number(StringView text) {
    text = trim_white_space(text);
    u64 base = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text = text.substr(2);
    }
    // Underscores go first wherever they stand, so "+" counts as leading
    // when only underscores precede it.
    bool at_start = true, any_digit = false;
    u64 value = 0;
    for (char c : text) {
        if (c == '_') continue;
        bool leading_plus = at_start && c == '+';
        at_start = false;
        if (leading_plus) continue;
        u32 digit = digit_value(c);
        if (digit >= base) return none;
        if (__builtin_mul_overflow(value, base, &value) || __builtin_add_overflow(value, digit, &value)) return none;
        any_digit = true;
    }
    if (!any_digit) return none;
    return value;
}

}  // namespace zarvo
