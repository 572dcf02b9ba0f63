#include "support/white_space.h"

#include "support/utf.h"

namespace zarvo {

namespace {

bool is_ascii_white_space(u8 byte) { return (byte >= 0x09 && byte <= 0x0D) || byte == 0x20; }

}  // namespace

StringView trim_white_space(StringView text) {
    char const* bytes = text.data();
    usize size = text.size();
    // The front: code points in order until the first that is not white.
    usize start = size;
    for (usize index = 0; index < size;) {
        usize at = index;
        u8 byte = static_cast<u8>(bytes[index]);
        bool white = byte < 0x80 ? (++index, is_ascii_white_space(byte)) : is_white_space(next_code_point(text, index));
        if (white) continue;
        start = at;
        break;
    }
    if (start == size) return text.substr(0, 0);  // nothing but white space
    // The back: ill-formed UTF-8 cannot be decoded backwards, but an ASCII
    // byte is always a code point of its own, so decoding forward from just
    // after one meets the same code points as decoding from the start.
    usize stop = size;
    while (stop > start) {
        u8 last = static_cast<u8>(bytes[stop - 1]);
        if (last < 0x80) {
            if (!is_ascii_white_space(last)) break;
            --stop;
            continue;
        }
        usize from = stop - 1;
        while (from > start && static_cast<u8>(bytes[from - 1]) >= 0x80) --from;
        usize kept = from;
        for (usize index = from; index < stop;) {
            u32 code_point = next_code_point(text, index);
            if (!is_white_space(code_point)) kept = index;
        }
        stop = kept;
        if (kept != from) break;
    }
    return StringView(bytes + start, stop - start);
}

}  // namespace zarvo
