// ASCII-only case folding: names users type compare this way, never by
// locale or full Unicode folding.
#pragma once

#include "support/string.h"

namespace zarvo {

constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
constexpr char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool equals_ignoring_ascii_case(StringView a, StringView b);
// Ordering after folding A-Z to a-z; bytes compare unsigned.
int compare_ignoring_ascii_case(StringView a, StringView b);
bool ends_with_ignoring_ascii_case(StringView text, StringView suffix);
String to_ascii_lowercase(StringView text);

}  // namespace zarvo
