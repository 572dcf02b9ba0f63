// Lookups, edits and typed readers over a parsed configuration. The lists
// are small, so everything is a linear scan.
#include "config/config.h"

#include "support/ascii.h"
#include "support/white_space.h"

namespace zarvo {

void format_to(StringBuilder& out, ConfigError const& error) {
    format_into(out, "line {}: {}", error.line, error.message);
}

// Scans from the back, so the first hit is the latest entry. Counting `i` down to 1 and reading `i
// - 1` keeps the unsigned index from wrapping, also for an empty list.
Optional<StringView> get(Config const& config, StringView key) {
    for (usize i = config.entries.size(); i > 0; --i) {
        ConfigEntry const& entry = config.entries[i - 1];
        if (equals_ignoring_ascii_case(entry.key, key)) return entry.value.view();
    }
    return none;
}

namespace {

Vector<SectionEntry> collect_section(Config const& config, StringView section, bool with_dotted_names) {
    Vector<SectionEntry> out;
    for (ConfigEntry const& entry : config.entries) {
        StringView key = entry.key;
        // The size test must come first, as it makes the index behind the prefix valid. The dot
        // test keeps "model.x" out of section "mod". The prefix match is case-sensitive, so
        // `section` has to be lower case like the stored keys.
        if (key.size() <= section.size() || !key.starts_with(section) || key[section.size()] != '.') continue;
        StringView name = key.substr(section.size() + 1);
        if (!with_dotted_names && name.contains('.')) continue;
        SectionEntry* seen = nullptr;
        for (SectionEntry& pair : out)
            if (pair.name == name) seen = &pair;
        // Overwriting in place keeps the first position with the last value: a=1, b=2, a=3 gives
        // a=3, b=2.
        if (seen != nullptr)
            seen->value = entry.value;
        else
            out.push({name, entry.value});
    }
    return out;
}

}  // namespace

Vector<SectionEntry> section_entries(Config const& config, StringView section) {
    return collect_section(config, section, true);
}

Vector<SectionEntry> section_keys(Config const& config, StringView section) {
    return collect_section(config, section, false);
}

// Splits at the last dot, so "mod.a.x" yields "mod.a" and not "mod". The views borrow from the
// config's entries and must not outlive them.
Vector<StringView> section_names(Config const& config) {
    Vector<StringView> names;
    for (ConfigEntry const& entry : config.entries) {
        StringView key = entry.key;
        usize dot = key.rfind('.');
        StringView name = dot == StringView::npos ? StringView() : key.prefix(dot);
        if (!names.contains(name)) names.push(name);
    }
    return names;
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
