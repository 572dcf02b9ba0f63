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

SectionPlaces section_places(Config const& config) {
    Vector<ConfigEntry> const& entries = config.entries;
    SectionPlaces out;
    TextIndex section_index;
    section_index.reserve(entries.size());  // at most a section per entry
    auto section_at = [&out](usize i) { return out.sections[i]; };
    // Names in first-appearance order, each section's linked in a chain. A
    // section of a few names is searched along its chain; the names of
    // larger sections are found through the whole key in one index. So a
    // file of many small sections needs one table far larger than the
    // caches, not two.
    constexpr usize kScannedNames = 8;
    constexpr usize kEnd = ~usize(0);
    struct Name {
        KeyPlace place;
        usize next;  // the section's next name, or kEnd
    };
    struct Chain {
        usize names;
        usize first;
        usize last;
    };
    Vector<Name> names;
    Vector<Chain> chains;  // per section
    TextIndex key_index;
    auto key_at = [&](usize i) { return entries[names[i].place.first].key.view(); };
    for (usize e = 0; e < entries.size(); ++e) {
        StringView key = entries[e].key;
        StringView section = section_of(key);
        // Keys of one section mostly follow each other: no lookup for those.
        usize group;
        if (!out.sections.is_empty() && out.sections.last() == section) {
            group = out.sections.size() - 1;
        } else if (Optional<usize> found = section_index.find_or_insert(section, out.sections.size(), section_at)) {
            group = *found;
        } else {
            out.sections.push(section);
            chains.push({0, kEnd, kEnd});
            group = out.sections.size() - 1;
        }
        // Names come after a dot; a key without one has none (as section_keys
        // of "" finds nothing for it).
        if (key.size() == section.size()) continue;
        Chain& chain = chains[group];
        Optional<usize> seen;
        if (chain.names <= kScannedNames) {
            // Within one section the whole keys differ where the names do.
            for (usize n = chain.first; n != kEnd && !seen; n = names[n].next)
                if (key_at(n) == key) seen = n;
        } else {
            seen = key_index.find(key, key_at);
        }
        if (seen) {
            names[*seen].place.last = e;
            continue;
        }
        names.push({{e, e}, kEnd});
        usize added = names.size() - 1;
        if (chain.last == kEnd)
            chain.first = added;
        else
            names[chain.last].next = added;
        chain.last = added;
        ++chain.names;
        // Past the few, every name of the section goes into the index.
        if (chain.names == kScannedNames + 1) {
            for (usize n = chain.first; n != kEnd; n = names[n].next) key_index.insert(key_at(n), n);
        } else if (chain.names > kScannedNames + 1) {
            key_index.insert(key, added);
        }
    }
    out.starts.reserve(chains.size() + 1);
    out.keys.reserve(names.size());
    for (Chain const& chain : chains) {
        out.starts.push(out.keys.size());
        for (usize n = chain.first; n != kEnd; n = names[n].next) out.keys.push(names[n].place);
    }
    out.starts.push(out.keys.size());
    return out;
}

Vector<SectionKeys> sections_with_keys(Config const& config) {
    SectionPlaces places = section_places(config);
    Vector<SectionKeys> sections;
    sections.reserve(places.sections.size());
    for (usize i = 0; i < places.sections.size(); ++i) {
        StringView section = places.sections[i];
        SectionKeys group{section, {}};
        group.keys.reserve(places.starts[i + 1] - places.starts[i]);
        for (usize k = places.starts[i]; k < places.starts[i + 1]; ++k) {
            KeyPlace place = places.keys[k];
            group.keys.push({name_at(config, section, place), config.entries[place.last].value});
        }
        sections.push(std::move(group));
    }
    return sections;
}

void push_entry(Config& config, StringView key, StringView value) {
    config.entries.push({to_ascii_lowercase(key), String(value)});
}

// Compacts in place and keeps the order. Removing "a" from a, b, a, c moves b to 0 and c to 1,
// then cuts the list to 2.
void remove_key(Config& config, StringView key) {
    Vector<ConfigEntry>& entries = config.entries;
    usize kept = 0;
    for (usize i = 0; i < entries.size(); ++i) {
        if (equals_ignoring_ascii_case(entries[i].key, key)) continue;
        // Skipped while nothing has been removed yet, which avoids moving an entry onto itself.
        if (kept != i) entries[kept] = std::move(entries[i]);
        ++kept;
    }
    entries.truncate(kept);
}

// The two must be different objects, because the final clear would otherwise empty the result too.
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
    // The prefix is looked for before any sign, so "0x+10" is 16 while "+0x10" is none: there the
    // "x" is met as a decimal digit.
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
        // One test serves both bases, since the 16 given for a non-digit is too large for either.
        if (digit >= base) return none;
        // Checked at each step: for 18446744073709551616 the last multiplication still fits, but
        // adding 6 overflows and gives none.
        if (__builtin_mul_overflow(value, base, &value) || __builtin_add_overflow(value, digit, &value)) return none;
        any_digit = true;
    }
    // Catches text without digits, such as "", "+", "_" or a bare "0x".
    if (!any_digit) return none;
    return value;
}

}  // namespace zarvo
