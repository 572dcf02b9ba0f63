#include "support/utf.h"

namespace zarvo {

namespace {

// Length of the well-formed sequence starting at `index`, or 0 with
// `subpart` set to the length of its maximal ill-formed prefix.
usize well_formed_length(StringView bytes, usize index, usize& subpart) {
    u8 lead = bytes.byte(index);
    usize rest = bytes.size() - index;
    if (lead < 0x80) return 1;
    usize need;
    u8 low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        subpart = 1;
        return 0;
    }
    usize have = 1;
    for (; have < need; ++have) {
        if (have >= rest) break;
        u8 b = bytes.byte(index + have);
        u8 lo = have == 1 ? low : 0x80, hi = have == 1 ? high : 0xBF;
        if (b < lo || b > hi) break;
    }
    if (have == need) return need;
    subpart = have;
    return 0;
}

}  // namespace

bool is_valid_utf8(StringView bytes) {
    for (usize i = 0; i < bytes.size();) {
        if (bytes.byte(i) < 0x80) {  // most text: no decoding needed
            ++i;
            continue;
        }
        usize subpart = 0;
        usize n = well_formed_length(bytes, i, subpart);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

u32 next_code_point(StringView bytes, usize& index) {
    usize subpart = 0;
    usize n = well_formed_length(bytes, index, subpart);
    if (n == 0) {
        index += subpart;
        return kReplacementCharacter;
    }
    u8 lead = bytes.byte(index);
    u32 cp;
    switch (n) {
        case 1: cp = lead; break;
        case 2: cp = lead & 0x1Fu; break;
        case 3: cp = lead & 0x0Fu; break;
        default: cp = lead & 0x07u; break;
    }
    for (usize k = 1; k < n; ++k) cp = (cp << 6) | (bytes.byte(index + k) & 0x3Fu);
    index += n;
    return cp;
}

void append_utf8(StringBuilder& out, u32 cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementCharacter;
    if (cp < 0x80) {
        out.append(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.append(static_cast<char>(0xC0 | (cp >> 6)));
        out.append(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.append(static_cast<char>(0xE0 | (cp >> 12)));
        out.append(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.append(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.append(static_cast<char>(0xF0 | (cp >> 18)));
        out.append(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.append(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.append(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

String utf8_lossy(StringView bytes) {
    if (is_valid_utf8(bytes)) return String(bytes);
    StringBuilder out;
    out.reserve(bytes.size() + 8);
    for (usize i = 0; i < bytes.size();) append_utf8(out, next_code_point(bytes, i));
    return std::move(out).to_string();
}

void append_utf16(WideString& out, StringView text) {
    for (usize i = 0; i < text.size();) {
        u32 cp = next_code_point(text, i);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.append(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.append(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.append(static_cast<char16_t>(cp));
        }
    }
}

WideString to_utf16(StringView text) {
    WideString out;
    append_utf16(out, text);
    return out;
}

String from_utf16(std::span<char16_t const> units, u32 replacement) {
    StringBuilder out;
    out.reserve(units.size());
    for (usize i = 0; i < units.size(); ++i) {
        u32 unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            append_utf8(out, replacement);
        } else {
            append_utf8(out, unit);
        }
    }
    return std::move(out).to_string();
}

usize count_code_points(StringView text) {
    usize count = 0;
    for (usize i = 0; i < text.size(); ++count) next_code_point(text, i);
    return count;
}

StringView utf8_prefix(StringView text, usize max_bytes) {
    if (text.size() <= max_bytes) return text;
    usize cut = max_bytes;
    // Back off over continuation bytes to the start of the character the
    // cut would split.
    while (cut > 0 && (text.byte(cut) & 0xC0u) == 0x80u) --cut;
    return text.prefix(cut);
}

}  // namespace zarvo
