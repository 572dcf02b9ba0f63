/*
 * Compares and lowers text by folding only A to Z, so bytes outside ASCII must match exactly. The
 * equality and suffix tests go byte by byte, while the ordering skips equal stretches eight bytes
 * at a time.
 */
#include "support/ascii.h"

namespace zarvo {

bool equals_ignoring_ascii_case(StringView a, StringView b) {
    if (a.size() != b.size()) return false;
    for (usize i = 0; i < a.size(); ++i)
        if (ascii_lower(a.data()[i]) != ascii_lower(b.data()[i])) return false;
    return true;
}

int compare_ignoring_ascii_case(StringView a, StringView b) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first differing byte is the lowest");
    usize common = a.size() < b.size() ? a.size() : b.size();
    for (usize i = 0; i < common; ++i) {
        // Bytes that are equal are equal folded: sorted names share long
        // prefixes, passed over eight bytes at a time up to the first
        // difference, which is then folded.
        if (common - i >= 8) {
            u64 x_word, y_word;
            // Copying into a word allows any alignment of the text.
            __builtin_memcpy(&x_word, a.data() + i, 8);
            __builtin_memcpy(&y_word, b.data() + i, 8);
            if (x_word == y_word) {
                // Seven here and one from the loop's own step make eight.
                i += 7;
                continue;
            }
            // The lowest set bit of the XOR lies in the first differing byte: bit 19 gives 19 / 8
            // = 2, so i moves on by 2. If that byte folds equal, the loop carries on after it.
            i += static_cast<usize>(__builtin_ctzll(x_word ^ y_word)) / 8;
        }
        u8 x = static_cast<u8>(ascii_lower(a.data()[i]));
        u8 y = static_cast<u8>(ascii_lower(b.data()[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    // With a common prefix the shorter text sorts first, so "ab" against "ABC" gives -1.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool ends_with_ignoring_ascii_case(StringView text, StringView suffix) {
    // The size test has to come first, as the unsigned subtraction would wrap for a suffix longer
    // than the text.
    return suffix.size() <= text.size() &&
           equals_ignoring_ascii_case(text.substr(text.size() - suffix.size()), suffix);
}

String to_ascii_lowercase(StringView text) {
    StringBuilder out;
    out.reserve(text.size());
    for (char c : text) out.append(ascii_lower(c));
    return std::move(out).to_string();
}

}  // namespace zarvo
