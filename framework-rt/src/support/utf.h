// UTF-8 validation and UTF-8 / UTF-16 conversion.
#pragma once

#include <span>

#include "support/string.h"

namespace zarvo {

inline constexpr u32 kReplacementCharacter = 0xFFFD;

bool is_valid_utf8(StringView bytes);

// Decodes the scalar value at `index` and advances past it. An ill-formed
// sequence yields U+FFFD and advances over its maximal subpart (the longest
// prefix of a well-formed sequence, at least one byte), as Unicode recommends.
u32 next_code_point(StringView bytes, usize& index);

// Bytes as UTF-8 text, every ill-formed sequence replaced by U+FFFD.
String utf8_lossy(StringView bytes);

void append_utf8(StringBuilder& out, u32 code_point);

// Appends the UTF-16 form of UTF-8 text (ill-formed bytes become U+FFFD).
void append_utf16(WideString& out, StringView text);
WideString to_utf16(StringView text);

// UTF-16 to UTF-8; each unpaired surrogate becomes `replacement`.
String from_utf16(std::span<char16_t const> units, u32 replacement = kReplacementCharacter);

usize count_code_points(StringView text);

// The longest prefix of at most `max_bytes` bytes that does not end inside
// a multi-byte character (for valid UTF-8, itself valid UTF-8).
StringView utf8_prefix(StringView text, usize max_bytes);

}  // namespace zarvo
