/*
 * Checks UTF-8 and converts between UTF-8 and UTF-16. Validation, decoding and lossy copying all
 * rest on one table-driven step that measures the sequence at a position, so they agree on what is
 * ill-formed and how far to skip. The loops over code points hand their index to the decoder,
 * which moves it on by at least one byte. Ill-formed input is no error here: the check answers
 * false, and the conversions put a replacement in its place.
 */
#include "support/utf.h"

namespace zarvo {

namespace {

// Per lead byte (Unicode Table 3-7): the length of its well-formed
// sequences (0: it never leads one) and the range of their second byte. A
// table, not a chain of ranges: every byte of every text passes here.
struct Lead {
    u8 length;
    u8 low;
    u8 high;
};
constexpr auto kLeads = [] {
    struct Table {
        Lead at[256] = {};
    } table;
    for (int lead = 0; lead < 256; ++lead) {
        Lead& entry = table.at[lead];
        // C0, C1 and F5 to FF keep length 0: the first two could only spell ASCII in two bytes,
        // the rest would pass U+10FFFF.
        entry = {0, 0x80, 0xBF};
        if (lead < 0x80) entry.length = 1;
        else if (lead >= 0xC2 && lead <= 0xDF) entry.length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF) entry.length = 3;
        else if (lead >= 0xF0 && lead <= 0xF4) entry.length = 4;
    }
    // E0 followed by 80 to 9F would spell a value below U+0800 in three bytes; F0 below 90 is the
    // same for four bytes, and F4 above 8F passes U+10FFFF.
    table.at[0xE0].low = 0xA0;
    table.at[0xED].high = 0x9F;  // no surrogates
    table.at[0xF0].low = 0x90;
    table.at[0xF4].high = 0x8F;
    return table;
}();

// Length of the well-formed sequence at the start of the `rest` (>= 1) bytes
// at `bytes`, or 0 with `subpart` set to the length of its maximal
// ill-formed prefix.
usize well_formed_length(u8 const* bytes, usize rest, usize& subpart) {
    Lead lead = kLeads.at[bytes[0]];
    if (lead.length == 1) return 1;
    if (lead.length == 0) {
        subpart = 1;
        return 0;
    }
    usize have = 1;
    // One unsigned comparison tests both ends, since a byte below `low` wraps to a large value.
    // For ED A0 the span is 1F and A0 - 80 is 20, so the surrogate stops at the second byte.
    u8 low = lead.low, span = static_cast<u8>(lead.high - lead.low);
    for (; have < lead.length && have < rest; ++have) {
        if (static_cast<u8>(bytes[have] - low) > span) break;
        // Only the second byte has a range of its own; later ones are 80 to BF.
        low = 0x80;
        span = 0x3F;
    }
    if (have == lead.length) return have;
    // The lead counts, so this is at least 1 and callers move on. E2 82 41 gives 2, and the 41 is
    // read afresh; a text that ends after E2 82 gives 2 as well.
    subpart = have;
    return 0;
}

u8 const* bytes_of(StringView text) { return reinterpret_cast<u8 const*>(text.data()); }

}  // namespace

bool is_valid_utf8(StringView text) {
    u8 const* bytes = bytes_of(text);
    usize size = text.size();
    for (usize i = 0; i < size;) {
        if (bytes[i] < 0x80) {  // most text: no decoding needed
            ++i;
            continue;
        }
        usize subpart = 0;
        usize n = well_formed_length(bytes + i, size - i, subpart);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

u32 next_code_point(StringView text, usize& index) {
    ZARVO_VERIFY_MSG(index < text.size(), "index out of range");
    u8 const* bytes = bytes_of(text) + index;
    usize subpart = 0;
    usize n = well_formed_length(bytes, text.size() - index, subpart);
    if (n == 0) {
        index += subpart;
        return kReplacementCharacter;
    }
    u8 lead = bytes[0];
    u32 cp;
    // The lead keeps its payload bits and each later byte adds six: E2 82 AC gives 2, then 0x82,
    // then 0x20AC.
    switch (n) {
        case 1: cp = lead; break;
        case 2: cp = lead & 0x1Fu; break;
        case 3: cp = lead & 0x0Fu; break;
        default: cp = lead & 0x07u; break;
    }
    for (usize k = 1; k < n; ++k) cp = (cp << 6) | (bytes[k] & 0x3Fu);
    index += n;
    return cp;
}

void append_utf8(StringBuilder& out, u32 cp) {
    // Surrogates and values past U+10FFFF have no UTF-8 form, so whatever the caller passes,
    // well-formed bytes are appended.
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

String utf8_lossy(StringView text) {
    if (is_valid_utf8(text)) return String(text);
    // Runs of well-formed sequences are copied whole; each maximal
    // ill-formed subpart becomes one U+FFFD.
    constexpr StringView kReplacement = "\xEF\xBF\xBD";
    u8 const* bytes = bytes_of(text);
    usize size = text.size();
    StringBuilder out;
    out.reserve(size + 8);
    // Start of the bytes not copied yet. For 61 FF 62 the loop copies 61, adds the replacement and
    // sets `run` to 2; the append after the loop brings 62.
    usize run = 0;
    for (usize i = 0; i < size;) {
        usize subpart = 0;
        usize n = bytes[i] < 0x80 ? 1 : well_formed_length(bytes + i, size - i, subpart);
        if (n != 0) {
            i += n;
            continue;
        }
        out.append(text.substr(run, i - run));
        out.append(kReplacement);
        i += subpart;
        run = i;
    }
    out.append(text.substr(run));
    return std::move(out).to_string();
}

void append_utf16(WideString& out, StringView text) {
    for (usize i = 0; i < text.size();) {
        u32 cp = next_code_point(text, i);
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600: the upper ten bits 0x3D give D83D, the lower ten 0x200 give
            // DE00.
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
    // Enough for any text: one unit comes from at least one byte, and a pair from four.
    out.reserve(text.size());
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
            // The low surrogate is used up with its high one.
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // Reached by a low surrogate without a high one before it, and by a high one that is
            // last or has no low one after it.
            append_utf8(out, replacement);
        } else {
            append_utf8(out, unit);
        }
    }
    return std::move(out).to_string();
}

usize count_code_points(StringView text) {
    usize count = 0;
    // The call advances `i`; an ill-formed subpart counts as one.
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
