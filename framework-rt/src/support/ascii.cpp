#include "support/ascii.h"

namespace zarvo {

bool equals_ignoring_ascii_case(StringView a, StringView b) {
    if (a.size() != b.size()) return false;
    for (usize i = 0; i < a.size(); ++i)
        if (ascii_lower(a.data()[i]) != ascii_lower(b.data()[i])) return false;
    return true;
}

int compare_ignoring_ascii_case(StringView a, StringView b) {
    usize common = a.size() < b.size() ? a.size() : b.size();
    for (usize i = 0; i < common; ++i) {
        u8 x = static_cast<u8>(ascii_lower(a.data()[i]));
        u8 y = static_cast<u8>(ascii_lower(b.data()[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool ends_with_ignoring_ascii_case(StringView text, StringView suffix) {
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
