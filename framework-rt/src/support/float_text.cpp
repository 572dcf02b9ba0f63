// Free-format digit generation on exact integers (the rounding interval of
// the f32 scaled to whole numbers): the digits stop as soon as the number
// they spell lies inside the interval, so they are the fewest that read back
// as the same f32, and the last one is rounded towards the exact value.
#include "support/float_text.h"

#include <bit>

namespace zarvo {

namespace {

// Enough for the largest scaled value: 2^105 times 10 at the widest, or the
// smallest subnormal's 2^150 denominator.
class Big {
public:
    static constexpr usize kLimbs = 10;

    explicit Big(u64 value = 0) {
        limbs_[0] = static_cast<u32>(value);
        limbs_[1] = static_cast<u32>(value >> 32);
    }

    void shift_left(u32 bits) {
        u32 limbs = bits / 32, rest = bits % 32;
        for (usize i = kLimbs; i-- > 0;) {
            u64 high = i >= limbs ? u64(limbs_[i - limbs]) << rest : 0;
            u64 low = (rest != 0 && i >= limbs + 1) ? u64(limbs_[i - limbs - 1]) >> (32 - rest) : 0;
            limbs_[i] = static_cast<u32>(high | low);
        }
    }
    void multiply(u32 factor) {
        u64 carry = 0;
        for (u32& limb : limbs_) {
            u64 product = u64(limb) * factor + carry;
            limb = static_cast<u32>(product);
            carry = product >> 32;
        }
    }
    void add(Big const& other) {
        u64 carry = 0;
        for (usize i = 0; i < kLimbs; ++i) {
            u64 sum = u64(limbs_[i]) + other.limbs_[i] + carry;
            limbs_[i] = static_cast<u32>(sum);
            carry = sum >> 32;
        }
    }
    void subtract(Big const& other) {
        i64 borrow = 0;
        for (usize i = 0; i < kLimbs; ++i) {
            i64 difference = i64(limbs_[i]) - other.limbs_[i] - borrow;
            borrow = difference < 0 ? 1 : 0;
            limbs_[i] = static_cast<u32>(difference + (borrow << 32));
        }
    }
    friend int compare(Big const& a, Big const& b) {
        for (usize i = kLimbs; i-- > 0;)
            if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
        return 0;
    }
    friend Big operator+(Big a, Big const& b) {
        a.add(b);
        return a;
    }

private:
    u32 limbs_[kLimbs]{};
};

// 0.DIGITS times ten to the power `exponent`.
struct Digits {
    char text[12];
    usize count;
    i32 exponent;
};

Digits shortest_digits(u32 mantissa, i32 exponent, bool bounds_inclusive, bool lower_closer) {
    // value = r / s, the interval's half-widths m_minus / s and m_plus / s.
    Big r, s, m_plus, m_minus;
    if (exponent >= 0) {
        r = Big(mantissa);
        r.shift_left(static_cast<u32>(exponent) + (lower_closer ? 2 : 1));
        s = Big(lower_closer ? 4 : 2);
        m_minus = Big(1);
        m_minus.shift_left(static_cast<u32>(exponent));
        m_plus = m_minus;
        if (lower_closer) m_plus.shift_left(1);
    } else {
        r = Big(u64(mantissa) << (lower_closer ? 2 : 1));
        s = Big(1);
        s.shift_left(static_cast<u32>(-exponent) + (lower_closer ? 2 : 1));
        m_minus = Big(1);
        m_plus = Big(lower_closer ? 2 : 1);
    }
    // Scale so that the interval's top lies in [0.1, 1): k is the decimal
    // exponent of the first digit.
    i32 k = 0;
    auto top_reaches = [&](Big const& scale) {
        int c = compare(r + m_plus, scale);
        return bounds_inclusive ? c >= 0 : c > 0;
    };
    while (top_reaches(s)) {
        s.multiply(10);
        ++k;
    }
    for (;;) {
        Big ten_r = r + m_plus;
        ten_r.multiply(10);
        int c = compare(ten_r, s);
        if (bounds_inclusive ? c >= 0 : c > 0) break;
        r.multiply(10);
        m_plus.multiply(10);
        m_minus.multiply(10);
        --k;
    }

    Digits out{{}, 0, k};
    for (;;) {
        r.multiply(10);
        m_plus.multiply(10);
        m_minus.multiply(10);
        u32 digit = 0;
        while (compare(r, s) >= 0) {
            r.subtract(s);
            ++digit;
        }
        int low_c = compare(r, m_minus);
        bool low_ok = bounds_inclusive ? low_c <= 0 : low_c < 0;
        int high_c = compare(r + m_plus, s);
        bool high_ok = bounds_inclusive ? high_c >= 0 : high_c > 0;
        if (!low_ok && !high_ok) {
            out.text[out.count++] = static_cast<char>('0' + digit);
            continue;
        }
        if (low_ok && high_ok) {
            // Closer to the digit above; a tie takes the even one.
            int c = compare(r + r, s);
            if (c > 0 || (c == 0 && digit % 2 == 1)) ++digit;
        } else if (high_ok) {
            ++digit;
        }
        out.text[out.count++] = static_cast<char>('0' + digit);
        return out;
    }
}

}  // namespace

void append_shortest_f32(StringBuilder& out, float value) {
    u32 bits = std::bit_cast<u32>(value);
    bool negative = (bits >> 31) != 0;
    u32 biased = (bits >> 23) & 0xFF;
    u32 fraction = bits & 0x7FFFFF;
    if (biased == 0xFF) {
        if (fraction != 0) return out.append("NaN");
        return out.append(negative ? StringView("-Infinity") : StringView("Infinity"));
    }
    if (negative) out.append('-');
    if (biased == 0 && fraction == 0) return out.append('0');

    u32 mantissa = biased == 0 ? fraction : fraction | 0x800000;
    i32 exponent = (biased == 0 ? 1 : static_cast<i32>(biased)) - 150;
    // Round-to-nearest-even reads a boundary back as this number when the
    // mantissa is even; at a power of two the gap below is half the gap above.
    bool lower_closer = fraction == 0 && biased > 1;
    Digits d = shortest_digits(mantissa, exponent, (mantissa & 1) == 0, lower_closer);

    StringView digits(d.text, d.count);
    i32 point = d.exponent;  // digits before the decimal point
    if (point <= 0) {
        out.append("0.");
        out.append_repeated('0', static_cast<usize>(-point));
        out.append(digits);
    } else if (static_cast<usize>(point) < d.count) {
        out.append(digits.prefix(static_cast<usize>(point)));
        out.append('.');
        out.append(digits.substr(static_cast<usize>(point)));
    } else {
        out.append(digits);
        out.append_repeated('0', static_cast<usize>(point) - d.count);
    }
}

}  // namespace zarvo
