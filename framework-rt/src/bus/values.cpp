#include "bus/values.h"

#include <bit>

#include "support/utf.h"

namespace zarvo {

namespace {

// Low byte first, whatever the host's byte order: 0x1234 in 2 bytes gives 34 12. Bits above
// `bytes` are dropped.
void put_le(Vector<u8>& out, u64 value, usize bytes) {
    for (usize i = 0; i < bytes; ++i) out.push(static_cast<u8>(value >> (8 * i)));
}

// The caller has checked that `count` bytes, at most 8, are there. Widening to u64 comes before
// the shift because a promoted u8 is only an int, too narrow for shifts of 32 and more.
u64 get_le(u8 const* bytes, usize count) {
    u64 value = 0;
    for (usize i = 0; i < count; ++i) value |= u64(bytes[i]) << (8 * i);
    return value;
}

}  // namespace

Value Value::integer(i64 value) { return raw(Kind::Integer, static_cast<u64>(value)); }
Value Value::number(double value) { return raw(Kind::Number, std::bit_cast<u64>(value)); }
// Takes the bits unchanged, so decoding keeps even a NaN's payload. Only Integer and Number fit,
// since the other kinds are not read back through a full 64-bit quantity.
Value Value::raw(Kind eight_byte_kind, u64 bits) {
    Value v(eight_byte_kind);
    v.bits_ = bits;
    return v;
}
Value Value::boolean(bool value) {
    Value v(Kind::Bool);
    v.bits_ = value ? 1 : 0;
    return v;
}
Value Value::text(StringView value) {
    Value v(Kind::Text);
    v.text_ = String(value);
    return v;
}
Value Value::vector(Vec3 value) {
    Value v(Kind::Vector);
    v.vector_ = value;
    return v;
}

Value Value::clone() const {
    Value v(kind_);
    v.bits_ = bits_;
    v.vector_ = vector_;
    v.text_ = text_.clone();
    return v;
}

double Value::as_number() const { return std::bit_cast<double>(bits_); }

bool Value::operator==(Value const& other) const {
    if (kind_ != other.kind_) return false;
    switch (kind_) {
        case Kind::Text: return text_.view() == other.text_.view();
        case Kind::Vector:
            // Bit patterns, so that a NaN equals itself after a round trip.
            return std::bit_cast<u32>(vector_.x) == std::bit_cast<u32>(other.vector_.x) &&
                   std::bit_cast<u32>(vector_.y) == std::bit_cast<u32>(other.vector_.y) &&
                   std::bit_cast<u32>(vector_.z) == std::bit_cast<u32>(other.vector_.z);
        // Numbers compare by bits as well: a NaN equals an identical NaN, but 0.0 differs from
        // -0.0.
        default: return bits_ == other.bits_;
    }
}

void encode_values_into(Vector<u8>& out, std::span<Value const> values) {
    for (Value const& value : values) {
        out.push(static_cast<u8>(value.kind()));
        switch (value.kind()) {
            case Value::Kind::Integer:
            case Value::Kind::Number: put_le(out, value.bits(), 8); break;
            case Value::Kind::Bool: out.push(value.as_bool() ? 1 : 0); break;
            case Value::Kind::Text: {
                // Cut before the length is written, so that it always fits the 2-byte prefix and
                // matches the bytes that follow.
                StringView text = utf8_prefix(value.as_text(), kMaxValueText);
                put_le(out, text.size(), 2);
                out.reserve(out.size() + text.size());
                for (usize i = 0; i < text.size(); ++i) out.push(text.byte(i));
                break;
            }
            case Value::Kind::Vector: {
                Vec3 v = value.as_vector();
                put_le(out, std::bit_cast<u32>(v.x), 4);
                put_le(out, std::bit_cast<u32>(v.y), 4);
                put_le(out, std::bit_cast<u32>(v.z), 4);
                break;
            }
        }
    }
}

Vector<u8> encode_values(std::span<Value const> values) {
    Vector<u8> out;
    encode_values_into(out, values);
    return out;
}

Optional<ValueList> decode_values(std::span<u8 const> bytes) {
    ValueList values;
    if (!decode_values_into(bytes, values)) return none;
    return values;
}

bool decode_values_into(std::span<u8 const> bytes, ValueList& values) {
    values.clear();
    auto refuse = [&] {
        values.clear();
        return false;
    };
    usize at = 0;
    usize const size = bytes.size();
    while (at < size) {
        u8 tag = bytes[at++];
        usize left = size - at;
        u8 const* p = bytes.data() + at;
        switch (tag) {
            case 1:
            case 2:
                if (left < 8) return refuse();
                values.push(Value::raw(static_cast<Value::Kind>(tag), get_le(p, 8)));
                at += 8;
                break;
            case 3:
                if (left < 1) return refuse();
                values.push(Value::boolean(p[0] != 0));
                at += 1;
                break;
            case 4: {
                if (left < 2) return refuse();
                usize length = get_le(p, 2);
                if (left - 2 < length) return refuse();
                StringView text(reinterpret_cast<char const*>(p + 2), length);
                if (!is_valid_utf8(text)) return refuse();
                values.push(Value::text(text));
                at += 2 + length;
                break;
            }
            case 5:
                if (left < 12) return refuse();
                values.push(Value::vector(Vec3{std::bit_cast<float>(u32(get_le(p, 4))),
                                               std::bit_cast<float>(u32(get_le(p + 4, 4))),
                                               std::bit_cast<float>(u32(get_le(p + 8, 4)))}));
                at += 12;
                break;
            default: return refuse();
        }
    }
    return true;
}

}  // namespace zarvo
