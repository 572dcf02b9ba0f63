// "{}"-style formatting: "{}", "{:#010x}", "{:#x}", "{:>6}", "{:03}", "{:<12}".
// Field grammar: {[:[[fill]align][#][0][width][type]]} with align one of
// < > ^ and type one of d x X. "{{" and "}}" stand for braces. '#', '0' and
// a type apply to numbers only.
//
// A literal pattern is checked while it compiles: the number of fields must
// equal the number of arguments, and every field must suit its argument, or
// the build fails with a call to one of the functions in `format_string_error`.
#pragma once

#include <span>
#include <type_traits>

#include "support/string.h"

namespace zarvo {

struct FormatOutput {
    void* context;
    void (*write)(void* context, char const* data, usize size);
    void put(StringView text) { write(context, text.data(), text.size()); }
};

class FormatArg {
public:
    enum class Kind : u8 { Signed, Unsigned, Text, Custom };

    template <typename T>
    FormatArg(T const& value) {
        using U = std::remove_cvref_t<T>;
        if constexpr (requires(StringBuilder& out) { format_to(out, value); }) {
            kind_ = Kind::Custom;
            custom_.object = &value;
            custom_.format = [](StringBuilder& out, void const* object) { format_to(out, *static_cast<U const*>(object)); };
        } else if constexpr (std::is_same_v<U, bool>) {
            kind_ = Kind::Text;
            text_ = value ? StringView("true") : StringView("false");
        } else if constexpr (std::is_same_v<U, char>) {
            kind_ = Kind::Text;
            text_ = StringView(&value, 1);
        } else if constexpr (std::is_enum_v<U>) {
            kind_ = Kind::Unsigned;
            unsigned_ = static_cast<u64>(value);
        } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
            kind_ = Kind::Signed;
            signed_ = value;
            width_bits_ = sizeof(U) * 8;
        } else if constexpr (std::is_integral_v<U>) {
            kind_ = Kind::Unsigned;
            unsigned_ = value;
        } else if constexpr (std::is_convertible_v<T const&, StringView>) {
            kind_ = Kind::Text;
            text_ = static_cast<StringView>(value);
        } else if constexpr (std::is_same_v<std::decay_t<T>, char const*> || std::is_same_v<std::decay_t<T>, char*>) {
            kind_ = Kind::Text;
            text_ = StringView::from_c_string(value);
        } else {
            static_assert(sizeof(U) == 0, "no format_to(StringBuilder&, T const&) for this type");
        }
    }

    Kind kind() const { return kind_; }
    i64 signed_value() const { return signed_; }
    // Hexadecimal shows a negative value's bits at its own type's width.
    u64 signed_bits() const {
        return width_bits_ >= 64 ? static_cast<u64>(signed_) : static_cast<u64>(signed_) & ((u64(1) << width_bits_) - 1);
    }
    u64 unsigned_value() const { return unsigned_; }
    StringView text() const { return text_; }
    void format_custom(StringBuilder& out) const { custom_.format(out, custom_.object); }

private:
    Kind kind_;
    u8 width_bits_ = 64;
    union {
        i64 signed_;
        u64 unsigned_;
        StringView text_;
        struct {
            void const* object;
            void (*format)(StringBuilder&, void const*);
        } custom_;
    };
};

// What an argument is to a format field: numbers take '#', '0' and a type.
enum class FormatKind : u8 { Number, Text };

template <typename T>
constexpr FormatKind format_kind_of() {
    using U = std::remove_cvref_t<T>;
    if constexpr (requires(StringBuilder& out, U const& value) { format_to(out, value); })
        return FormatKind::Text;
    else if constexpr (std::is_same_v<U, bool> || std::is_same_v<U, char>)
        return FormatKind::Text;
    else if constexpr (std::is_enum_v<U> || std::is_integral_v<U>)
        return FormatKind::Number;
    else
        return FormatKind::Text;
}

// The parts of one field, the text after its ':'.
struct FormatField {
    char fill = ' ';
    char align = 0;
    bool alternate = false;
    bool zero_pad = false;
    usize width = 0;
    char type = 0;

    constexpr bool is_number_only() const { return alternate || zero_pad || type != 0; }
};

// Reads a field's text; false when it does not follow the grammar.
constexpr bool parse_format_field(char const* text, usize size, FormatField& field) {
    auto is_align = [](char c) { return c == '<' || c == '>' || c == '^'; };
    usize i = 0;
    if (size >= 2 && is_align(text[1])) {
        field.fill = text[0];
        field.align = text[1];
        i = 2;
    } else if (size > 0 && is_align(text[0])) {
        field.align = text[0];
        i = 1;
    }
    if (i < size && text[i] == '#') {
        field.alternate = true;
        ++i;
    }
    if (i < size && text[i] == '0') {
        field.zero_pad = true;
        ++i;
    }
    while (i < size && text[i] >= '0' && text[i] <= '9') field.width = field.width * 10 + usize(text[i++] - '0');
    if (i < size) field.type = text[i++];
    return i == size && (field.type == 0 || field.type == 'd' || field.type == 'x' || field.type == 'X');
}

enum class FormatProblem : u8 {
    None,
    UnmatchedOpenBrace,
    UnmatchedCloseBrace,
    PositionalField,
    BadField,
    NumberFieldOnText,
    MoreFieldsThanArguments,
    MoreArgumentsThanFields,
};

// Checks a pattern against the kinds of its arguments, in order.
constexpr FormatProblem check_format(char const* pattern, usize size, FormatKind const* kinds, usize count) {
    usize next_arg = 0;
    for (usize i = 0; i < size; ++i) {
        char c = pattern[i];
        if (c != '{' && c != '}') continue;
        if (i + 1 < size && pattern[i + 1] == c) {
            ++i;
            continue;
        }
        if (c == '}') return FormatProblem::UnmatchedCloseBrace;
        usize close = i + 1;
        while (close < size && pattern[close] != '}') ++close;
        if (close == size) return FormatProblem::UnmatchedOpenBrace;
        FormatField field;
        if (close > i + 1) {
            if (pattern[i + 1] != ':') return FormatProblem::PositionalField;
            if (!parse_format_field(pattern + i + 2, close - i - 2, field)) return FormatProblem::BadField;
        }
        if (next_arg == count) return FormatProblem::MoreFieldsThanArguments;
        if (field.is_number_only() && kinds[next_arg] != FormatKind::Number) return FormatProblem::NumberFieldOnText;
        ++next_arg;
        i = close;
    }
    return next_arg == count ? FormatProblem::None : FormatProblem::MoreArgumentsThanFields;
}

// Never defined: a checked pattern that fails calls one of these while it
// compiles, and the compiler names it in the error.
namespace format_string_error {
void unmatched_open_brace();
void unmatched_close_brace();
void positional_fields_are_not_supported();
void field_does_not_follow_the_grammar();
void hash_zero_or_type_on_a_text_argument();
void more_fields_than_arguments();
void more_arguments_than_fields();
}  // namespace format_string_error

template <typename... Args>
class CheckedFormatString {
public:
    template <usize N>
    consteval CheckedFormatString(char const (&literal)[N]) : text_(literal, N - 1) {
        FormatKind const kinds[] = {format_kind_of<Args>()..., FormatKind::Text};
        switch (check_format(literal, N - 1, kinds, sizeof...(Args))) {
            case FormatProblem::None: break;
            case FormatProblem::UnmatchedOpenBrace: format_string_error::unmatched_open_brace(); break;
            case FormatProblem::UnmatchedCloseBrace: format_string_error::unmatched_close_brace(); break;
            case FormatProblem::PositionalField: format_string_error::positional_fields_are_not_supported(); break;
            case FormatProblem::BadField: format_string_error::field_does_not_follow_the_grammar(); break;
            case FormatProblem::NumberFieldOnText: format_string_error::hash_zero_or_type_on_a_text_argument(); break;
            case FormatProblem::MoreFieldsThanArguments: format_string_error::more_fields_than_arguments(); break;
            case FormatProblem::MoreArgumentsThanFields: format_string_error::more_arguments_than_fields(); break;
        }
    }

    constexpr StringView view() const { return text_; }

private:
    StringView text_;
};

// The arguments are deduced from the call alone; the pattern is checked against them.
template <typename... Args>
using FormatString = CheckedFormatString<std::type_identity_t<Args>...>;

// Takes a pattern known only at run time: a mismatch goes to the fatal path.
void vformat(FormatOutput& out, StringView pattern, std::span<FormatArg const> args);
void vformat_into(StringBuilder& out, StringView pattern, std::span<FormatArg const> args);

// Formats into a fixed buffer without allocating (custom-typed arguments
// excepted); text beyond `capacity` is dropped. Returns the bytes kept.
usize vformat_fixed(char* buffer, usize capacity, StringView pattern, std::span<FormatArg const> args);

template <typename... Args>
void format_into(StringBuilder& out, FormatString<Args...> pattern, Args const&... args) {
    FormatArg const list[] = {FormatArg(args)..., FormatArg(0)};
    vformat_into(out, pattern.view(), std::span<FormatArg const>(list, sizeof...(Args)));
}

template <typename... Args>
String format(FormatString<Args...> pattern, Args const&... args) {
    StringBuilder out;
    format_into(out, pattern, args...);
    return std::move(out).to_string();
}

template <typename... Args>
usize format_fixed(char* buffer, usize capacity, FormatString<Args...> pattern, Args const&... args) {
    FormatArg const list[] = {FormatArg(args)..., FormatArg(0)};
    return vformat_fixed(buffer, capacity, pattern.view(), std::span<FormatArg const>(list, sizeof...(Args)));
}

}  // namespace zarvo
