// "{}"-style formatting: "{}", "{:#010x}", "{:#x}", "{:>6}", "{:03}", "{:<12}".
// Field grammar: {[:[[fill]align][#][0][width][type]]} with align one of
// < > ^ and type one of d x X. "{{" and "}}" stand for braces.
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

void vformat(FormatOutput& out, StringView pattern, std::span<FormatArg const> args);
void vformat_into(StringBuilder& out, StringView pattern, std::span<FormatArg const> args);

// Formats into a fixed buffer without allocating (custom-typed arguments
// excepted); text beyond `capacity` is dropped. Returns the bytes kept.
usize vformat_fixed(char* buffer, usize capacity, StringView pattern, std::span<FormatArg const> args);

template <typename... Args>
void format_into(StringBuilder& out, StringView pattern, Args const&... args) {
    FormatArg const list[] = {FormatArg(args)..., FormatArg(0)};
    vformat_into(out, pattern, std::span<FormatArg const>(list, sizeof...(Args)));
}

template <typename... Args>
String format(StringView pattern, Args const&... args) {
    StringBuilder out;
    format_into(out, pattern, args...);
    return std::move(out).to_string();
}

template <typename... Args>
usize format_fixed(char* buffer, usize capacity, StringView pattern, Args const&... args) {
    FormatArg const list[] = {FormatArg(args)..., FormatArg(0)};
    return vformat_fixed(buffer, capacity, pattern, std::span<FormatArg const>(list, sizeof...(Args)));
}

}  // namespace zarvo
