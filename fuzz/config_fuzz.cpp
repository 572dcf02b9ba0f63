// libFuzzer target: arbitrary bytes, made UTF-8 the way callers do, through
// the configuration parser and its readers. Checks what must hold for any
// text: keys that pass the key rule, errors on existing lines in order with a
// fixed message, CRLF parsing like LF, and no leaked blocks.
// Built and run by `make fuzz-smoke` and `make fuzz` (cmake/fuzz.cmake).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include "config/config.h"
#include "link/host_link.h"
#include "support/utf.h"
#include "fuzz/fuzz_host.h"

using namespace zarvo;

namespace {

// Written apart from the parser's own check on purpose: a full key is
// lower-case, dotted, and each part is letters, digits, "_" or "-".
bool is_full_key(StringView key) {
    if (key.is_empty() || key[0] == '.' || key[key.size() - 1] == '.' || !key.contains('.')) return false;
    for (usize i = 0; i < key.size(); ++i) {
        char c = key[i];
        bool part_byte = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (c == '.' ? key[i - 1] == '.' : !part_byte) return false;
    }
    return true;
}

bool is_fixed_message(StringView message) {
    static constexpr StringView kMessages[] = {
        "arrays of tables (`[[...]]`) are not supported",
        "section header without `]`",
        "unexpected text after the section header",
        "bad section name",
        "expected `key = value`",
        "bad key (use letters, digits, `_`, `-` and `.`)",
        "unknown escape (use \\\" \\\\ \\n \\t)",
        "string without a closing `\"`",
        "string without a closing `'`",
        "unexpected text after the closing quote",
        "missing value",
        "arrays and inline tables are not supported",
    };
    for (StringView known : kMessages)
        if (message == known) return true;
    return false;
}

std::string_view sv(StringView text) { return std::string_view(text.data(), text.size()); }

usize count_lines(StringView text) {
    usize feeds = 0;
    for (char c : text) feeds += c == '\n';
    return feeds + (!text.is_empty() && text[text.size() - 1] != '\n');
}

bool same_parse(Config const& a, Config const& b) {
    if (a.entries.size() != b.entries.size() || a.errors.size() != b.errors.size()) return false;
    for (usize i = 0; i < a.entries.size(); ++i)
        if (!(a.entries[i].key.view() == b.entries[i].key.view()) ||
            !(a.entries[i].value.view() == b.entries[i].value.view()))
            return false;
    for (usize i = 0; i < a.errors.size(); ++i)
        if (a.errors[i].line != b.errors[i].line || !(a.errors[i].message == b.errors[i].message)) return false;
    return true;
}

void check(StringView text) {
    Config config = parse_config(text);
    usize lines = count_lines(text);
    FUZZ_CHECK(config.entries.size() + config.errors.size() <= lines, text);

    usize previous_line = 0;
    for (ConfigError const& error : config.errors) {
        FUZZ_CHECK(error.line > previous_line && error.line <= lines, text);
        FUZZ_CHECK(is_fixed_message(error.message), text);
        previous_line = error.line;
    }

    // The last value of each key (the parser's keys are lower case already),
    // built in one pass so that the checks below stay linear in the text.
    // Keys and values borrow from the entries, which outlive the checks.
    std::unordered_map<std::string_view, std::string_view> last;
    last.reserve(config.entries.size());
    for (ConfigEntry const& entry : config.entries) last[sv(entry.key)] = sv(entry.value);
    auto last_of = [&last](std::string_view key) {
        auto found = last.find(key);
        return found == last.end() ? Optional<std::string_view>() : Optional<std::string_view>(found->second);
    };
    // `get` scans from the end: a bounded sample of keys, first and last.
    for (usize i = 0; i < config.entries.size(); ++i) {
        if (i == 16 && config.entries.size() > 32) i = config.entries.size() - 16;
        StringView key = config.entries[i].key;
        Optional<StringView> found = get(config, key);
        FUZZ_CHECK(found.has_value() && sv(*found) == *last_of(sv(key)), text);
    }

    for (ConfigEntry const& entry : config.entries) {
        FUZZ_CHECK(is_full_key(entry.key), text);
        // A number read back from its decimal form is the same number.
        if (Optional<u64> number = value_as_number(entry.value)) {
            String decimal = format("{}", *number);
            Optional<u64> again = value_as_number(decimal);
            FUZZ_CHECK(again.has_value() && *again == *number, text);
        }
        (void)value_as_bool(entry.value);
    }

    // The one-pass grouping: every section once, in first-appearance order,
    // each key once at its first place with its last value. The per-section
    // readers (one scan each) must agree with it on the first sections.
    Vector<StringView> names = section_names(config);
    Vector<SectionKeys> groups = sections_with_keys(config);
    FUZZ_CHECK(groups.size() == names.size(), text);
    std::unordered_map<std::string_view, size_t> seen_sections;
    seen_sections.reserve(names.size());
    std::string key;  // one buffer for every "section.name" looked up
    auto last_of_pair = [&](StringView section, SectionEntry const& pair) {
        key.assign(section.data(), section.size());
        key += '.';
        key.append(pair.name.data(), pair.name.size());
        return last_of(key);
    };
    for (usize i = 0; i < groups.size(); ++i) {
        FUZZ_CHECK(groups[i].section == names[i], text);
        FUZZ_CHECK(seen_sections.emplace(sv(names[i]), i).second, text);
        for (SectionEntry const& pair : groups[i].keys) {
            FUZZ_CHECK(!pair.name.contains('.'), text);
            Optional<std::string_view> value = last_of_pair(names[i], pair);
            FUZZ_CHECK(value.has_value() && *value == sv(pair.value), text);
        }
        if (i >= 8) continue;
        Vector<SectionEntry> keys = section_keys(config, names[i]);
        FUZZ_CHECK(groups[i].keys.size() == keys.size(), text);
        for (usize j = 0; j < keys.size(); ++j)
            FUZZ_CHECK(groups[i].keys[j].name == keys[j].name && groups[i].keys[j].value == keys[j].value, text);
        for (SectionEntry const& pair : section_entries(config, names[i])) {
            Optional<std::string_view> value = last_of_pair(names[i], pair);
            FUZZ_CHECK(value.has_value() && *value == sv(pair.value), text);
        }
    }
    // Every entry's section was listed.
    for (ConfigEntry const& entry : config.entries) {
        StringView key = entry.key;
        usize dot = key.rfind('.');
        StringView section = dot == StringView::npos ? StringView() : key.prefix(dot);
        FUZZ_CHECK(seen_sections.count(sv(section)) == 1, text);
    }

    std::string crlf = fuzz::with_crlf(text);
    FUZZ_CHECK(same_parse(config, parse_config(StringView(crlf.data(), crlf.size()))), text);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::install_host();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    int64_t blocks_before = testing::FakeHost::get().live_blocks.load();
    {
        String text = utf8_lossy(StringView(reinterpret_cast<char const*>(data), size));
        check(text);
    }
    if (testing::FakeHost::get().live_blocks.load() != blocks_before) fuzz::broken("no leaked blocks");
    return 0;
}
