// White space as users' text means it: the Unicode White_Space property, so a
// no-break or ideographic space pasted into a setting trims like a space.
#pragma once

#include "support/string_view.h"

namespace zarvo {

// The 25 code points with the White_Space property (Unicode 15).
constexpr bool is_white_space(u32 code_point) {
    return (code_point >= 0x09 && code_point <= 0x0D) || code_point == 0x20 || code_point == 0x85 ||
           code_point == 0xA0 || code_point == 0x1680 || (code_point >= 0x2000 && code_point <= 0x200A) ||
           code_point == 0x2028 || code_point == 0x2029 || code_point == 0x202F || code_point == 0x205F ||
           code_point == 0x3000;
}

// Drops leading and trailing White_Space code points of UTF-8 text; ill-formed
// bytes are never white space and stay.
StringView trim_white_space(StringView text);

}  // namespace zarvo
