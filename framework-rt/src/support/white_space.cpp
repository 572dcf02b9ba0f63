#include "support/white_space.h"

#include "support/utf.h"

namespace zarvo {

StringView trim_white_space(StringView text) {
    // One forward pass: UTF-8 cannot be decoded reliably backwards when ill-formed.
    usize start = 0;
    usize stop = 0;
    bool kept_any = false;
    for (usize index = 0; index < text.size();) {
        usize at = index;
        u8 byte = text.byte(index);
        u32 code_point = byte < 0x80 ? (++index, byte) : next_code_point(text, index);
        if (is_white_space(code_point)) continue;
        if (!kept_any) start = at;
        kept_any = true;
        stop = index;
    }
    return text.substr(start, stop - start);
}

}  // namespace zarvo
