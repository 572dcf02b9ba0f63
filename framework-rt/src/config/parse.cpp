// The grammar: one line at a time, each a comment, a section header or a
// key/value pair; a line that fails adds one error and nothing else.
#include "config/config.h"
#include "support/ascii.h"
#include "support/result.h"
#include "support/white_space.h"

namespace zarvo {

namespace {

constexpr StringView kArraysOfTables = "arrays of tables (`[[...]]`) are not supported";
constexpr StringView kHeaderWithoutBracket = "section header without `]`";
constexpr StringView kTextAfterHeader = "unexpected text after the section header";
constexpr StringView kBadSectionName = "bad section name";
constexpr StringView kExpectedKeyValue = "expected `key = value`";
constexpr StringView kBadKey = "bad key (use letters, digits, `_`, `-` and `.`)";
constexpr StringView kUnknownEscape = "unknown escape (use \\\" \\\\ \\n \\t)";
constexpr StringView kUnclosedBasicString = "string without a closing `\"`";
constexpr StringView kUnclosedLiteralString = "string without a closing `'`";
constexpr StringView kTextAfterQuote = "unexpected text after the closing quote";
constexpr StringView kMissingValue = "missing value";
constexpr StringView kArraysAndInlineTables = "arrays and inline tables are not supported";

// The failures of one line are its error message.
template <typename T>
using LineResult = ErrorOr<T, StringView>;

constexpr StringView kByteOrderMark = "\xEF\xBB\xBF";

// The byte-order mark is invisible, so white space behind it trims as it
// would anywhere else on the line.
StringView clean_line(StringView line) {
    line = trim_white_space(line);
    // The first byte first: a comparison of bytes costs a call.
    while (!line.is_empty() && line[0] == kByteOrderMark[0] && line.starts_with(kByteOrderMark))
        line = trim_white_space(line.substr(kByteOrderMark.size()));
    return line;
}

// A table rather than a chain of ranges: every byte of every key passes here.
constexpr auto kKeyBytes = [] {
    struct Table {
        bool at[256] = {};
    } table;
    for (int c = 0; c < 256; ++c)
        table.at[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '-' || c == '.';
    return table;
}();

bool is_key_byte(char c) { return kKeyBytes.at[static_cast<u8>(c)]; }

// Keys and section names: dot-separated, non-empty parts of ASCII letters,
// digits, "_" and "-".
bool passes_key_rule(StringView key) {
    if (key.is_empty() || key[0] == '.' || key[key.size() - 1] == '.') return false;
    char previous = 0;
    for (char c : key) {
        if (!is_key_byte(c) || (c == '.' && previous == '.')) return false;
        previous = c;
    }
    return true;
}

// What may follow a closing bracket or quote: nothing, or a comment.
bool only_comment_left(StringView rest) {
    rest = trim_white_space(rest);
    return rest.is_empty() || rest[0] == '#';
}

// A header's section name as written (a type apart from the messages).
struct SectionName {
    StringView text;
};

// `line` begins with "[".
LineResult<SectionName> read_header(StringView line) {
    if (line.size() > 1 && line[1] == '[') return kArraysOfTables;
    usize close = line.find(']', 1);
    if (close == StringView::npos) return kHeaderWithoutBracket;
    if (!only_comment_left(line.substr(close + 1))) return kTextAfterHeader;
    StringView name = trim_white_space(line.substr(1, close - 1));
    if (!passes_key_rule(name)) return kBadSectionName;
    return SectionName{name};
}

// `text` begins with a double quote.
LineResult<String> read_basic_string(StringView text) {
    StringBuilder value;
    value.reserve(text.size());
    char const* bytes = text.data();
    usize run = 1;  // the plain text since the last escape, copied in one piece
    for (usize i = 1; i < text.size(); ++i) {
        char c = bytes[i];
        if (c != '"' && c != '\\') continue;
        value.append(text.substr(run, i - run));
        run = i + 1;
        if (c == '"') {
            if (!only_comment_left(text.substr(i + 1))) return kTextAfterQuote;
            return std::move(value).to_string();
        }
        ++run;
        if (++i == text.size()) return kUnknownEscape;
        switch (bytes[i]) {
            case '"': value.append('"'); break;
            case '\\': value.append('\\'); break;
            case 'n': value.append('\n'); break;
            case 't': value.append('\t'); break;
            default: return kUnknownEscape;
        }
    }
    return kUnclosedBasicString;
}

// `text` begins with a single quote; no escapes.
LineResult<String> read_literal_string(StringView text) {
    usize close = text.find('\'', 1);
    if (close == StringView::npos) return kUnclosedLiteralString;
    if (!only_comment_left(text.substr(close + 1))) return kTextAfterQuote;
    return String(text.substr(1, close - 1));
}

// Everything up to a "#", inner spaces included.
LineResult<String> read_bare_value(StringView text) {
    usize comment = text.find('#');
    if (comment != StringView::npos) text = trim_white_space(text.prefix(comment));
    if (text.is_empty()) return kMissingValue;
    if (text[0] == '[' || text[0] == '{') return kArraysAndInlineTables;
    return String(text);
}

// `text` is trimmed.
LineResult<String> read_value(StringView text) {
    if (!text.is_empty() && text[0] == '"') return read_basic_string(text);
    if (!text.is_empty() && text[0] == '\'') return read_literal_string(text);
    return read_bare_value(text);
}

// Keys are mostly lower case already: then one copy.
void append_lowercase(StringBuilder& out, StringView text) {
    bool lower = true;
    for (char c : text) lower = lower && !(c >= 'A' && c <= 'Z');
    if (lower) {
        out.append(text);
        return;
    }
    for (char c : text) out.append(ascii_lower(c));
}

// Before the first header a dotted key names its own section and a plain
// one belongs to [zarvo].
String full_key(Optional<StringView> section, StringView key) {
    StringBuilder out;
    out.reserve((section.has_value() ? section->size() + 1 : 6) + key.size());
    if (section.has_value()) {
        out.append(*section);
        out.append('.');
    } else if (!key.contains('.')) {
        out.append("zarvo.");
    }
    append_lowercase(out, key);
    return std::move(out).to_string();
}

LineResult<ConfigEntry> read_key_value(StringView line, Optional<StringView> section) {
    usize equals = line.find('=');
    if (equals == StringView::npos) return kExpectedKeyValue;
    StringView key = trim_white_space(line.prefix(equals));
    if (!passes_key_rule(key)) return kBadKey;
    String value = TRY(read_value(trim_white_space(line.substr(equals + 1))));
    return ConfigEntry{full_key(section, key), std::move(value)};
}

}  // namespace

Config parse_config(StringView text) {
    Config config;
    // The current section's name, lower-cased; one buffer for every header.
    StringBuilder section_name;
    bool in_section = false;
    usize line_number = 0;
    // A final line feed ends the last line rather than starting an empty one.
    // The carriage return of a CRLF is white space, so trimming removes it.
    for (usize start = 0; start < text.size();) {
        usize end = text.find('\n', start);
        if (end == StringView::npos) end = text.size();
        StringView line = clean_line(text.substr(start, end - start));
        start = end + 1;
        ++line_number;

        if (line.is_empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            auto header = read_header(line);
            if (header.is_error()) {
                config.errors.push({line_number, header.error()});
            } else {
                section_name.truncate(0);
                append_lowercase(section_name, header.value().text);
                in_section = true;
            }
            continue;
        }
        auto entry = read_key_value(line, in_section ? Optional<StringView>(section_name.view()) : none);
        if (entry.is_error())
            config.errors.push({line_number, entry.error()});
        else
            config.entries.push(entry.release_value());
    }
    return config;
}

}  // namespace zarvo
