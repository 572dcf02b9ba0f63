// Value lists: the arguments and results of cross-mod commands and the
// payloads of bus events. Each value is a tag byte and its bytes; a list is
// the values one after another, with no count and no terminator.
#pragma once

#include <span>

#include "support/optional.h"
#include "support/string.h"
#include "support/vector.h"

namespace zarvo {

struct Vec3 {
    float x = 0, y = 0, z = 0;
    bool operator==(Vec3 const&) const = default;
};

class Value {
public:
    // The two 8-byte kinds travel as raw little-endian quantities; mods that
    // exchange them agree on their meaning (here: a signed integer and a
    // double).
    enum class Kind : u8 { Integer = 1, Number = 2, Bool = 3, Text = 4, Vector = 5 };

    static Value integer(i64 value);
    static Value number(double value);
    static Value boolean(bool value);
    static Value text(StringView value);
    static Value vector(Vec3 value);
    static Value raw(Kind eight_byte_kind, u64 bits);

    Value(Value&&) noexcept = default;
    Value& operator=(Value&&) noexcept = default;
    Value clone() const;

    Kind kind() const { return kind_; }
    u64 bits() const { return bits_; }  // the 8-byte kinds' raw quantity
    i64 as_integer() const { return static_cast<i64>(bits_); }
    double as_number() const;
    bool as_bool() const { return bits_ != 0; }
    StringView as_text() const { return text_.view(); }
    Vec3 as_vector() const { return vector_; }

    bool operator==(Value const& other) const;

private:
    explicit Value(Kind kind) : kind_(kind) {}

    Kind kind_;
    u64 bits_ = 0;
    Vec3 vector_{};
    String text_;
};

using ValueList = Vector<Value>;

// The longest text a value carries; longer ones are cut at a character
// boundary.
inline constexpr usize kMaxValueText = 65535;

Vector<u8> encode_values(std::span<Value const> values);
void encode_values_into(Vector<u8>& out, std::span<Value const> values);

// The whole list, or nothing when any value is unknown, cut short or a text
// that is not UTF-8.
Optional<ValueList> decode_values(std::span<u8 const> bytes);
// The same into `values` (emptied first, and left empty when the list does
// not decode), reusing its storage.
bool decode_values_into(std::span<u8 const> bytes, ValueList& values);

}  // namespace zarvo
