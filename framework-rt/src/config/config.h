// Configuration text: a small TOML subset parsed line by line into an
// ordered list of dotted keys, plus the lookups and value readers the rest
// of the framework uses on it. Never reads files, never logs.
#pragma once

#include "support/format.h"
#include "support/optional.h"
#include "support/string.h"
#include "support/vector.h"

namespace zarvo {

struct ConfigEntry {
    String key;    // "section.name", ASCII lower case
    String value;  // quotes and escapes resolved
};

struct ConfigError {
    usize line;          // from 1; blank and comment lines count
    StringView message;  // one of the parser's fixed texts
};

// Shown as "line {}: {}".
void format_to(StringBuilder& out, ConfigError const& error);

struct Config {
    Vector<ConfigEntry> entries;  // in line order; duplicates stay, the later wins
    Vector<ConfigError> errors;   // in line order, at most one per line
};

// Never fails as a whole: every line it understands becomes an entry, every
// other line one error.
Config parse_config(StringView text);

// A (name, value) pair of a section; both borrow from the config's entries.
struct SectionEntry {
    StringView name;
    StringView value;
};

// The value of the last entry whose key equals `key` ignoring ASCII case.
Optional<StringView> get(Config const& config, StringView key);

// Entries whose key is exactly `section` + "." + name, each name once: at the
// place it first appears, with the value it last has.
Vector<SectionEntry> section_entries(Config const& config, StringView section);
// As section_entries, without the names that contain a dot.
Vector<SectionEntry> section_keys(Config const& config, StringView section);
// Each key's text before its last dot ("" without a dot), first appearance
// first, no repeats.
Vector<StringView> section_names(Config const& config);

// Every section of section_names, in that order, with its section_keys, in
// one pass over the entries.
struct SectionKeys {
    StringView section;
    Vector<SectionEntry> keys;
};
Vector<SectionKeys> sections_with_keys(Config const& config);

// The same grouping as positions in the entries, without a list for each
// section: a name is the entry that first has it (its key, "section.name")
// and the entry that last does (its value). Section i's names are
// keys[starts[i]] up to keys[starts[i + 1]].
struct KeyPlace {
    usize first;
    usize last;
};
struct SectionPlaces {
    Vector<StringView> sections;  // borrowing from the entries' keys
    Vector<usize> starts;         // one more than sections
    Vector<KeyPlace> keys;
};
SectionPlaces section_places(Config const& config);
// The name of a place of section `section` (the key after the section's dot).
inline StringView name_at(Config const& config, StringView section, KeyPlace place) {
    return config.entries[place.first].key.view().substr(section.size() + 1);
}

// Appends an entry; the key is ASCII lower-cased, the value kept as given.
void push_entry(Config& config, StringView key, StringView value);
// Removes every entry whose key equals `key` ignoring ASCII case.
void remove_key(Config& config, StringView key);
// Moves all of `other`'s entries to the end of `config`, so that they win
// through `get`; `other` keeps its errors and is left without entries.
void append_entries(Config& config, Config& other);

// "1" "yes" "on" "true" / "0" "no" "off" "false", any ASCII case, white
// space around allowed; anything else is none.
Optional<bool> value_as_bool(StringView text);
// Decimal or "0x"/"0X" hexadecimal, "_" anywhere in the digits, one leading
// "+"; negative, empty or out-of-range text is none.
Optional<u64> value_as_number(StringView text);

}  // namespace zarvo
