#include "support/string_view.h"

#include "support/memory.h"
#include "support/panic.h"

namespace zarvo {

StringView StringView::from_c_string(char const* text) {
    // The default view points at an empty literal, so data() isn't null here.
    if (text == nullptr) return {};
    usize n = 0;
    while (text[n] != '\0') ++n;
    return {text, n};
}

bool StringView::starts_with(StringView other) const {
    return other.size_ <= size_ && mem_compare(data_, other.data_, other.size_) == 0;
}

bool StringView::ends_with(StringView other) const {
    return other.size_ <= size_ && mem_compare(data_ + size_ - other.size_, other.data_, other.size_) == 0;
}

usize StringView::find(char c, usize from) const {
    if (from >= size_) return npos;
    // The platform's memchr where there is one; the DLL's own loop otherwise.
    void const* found = __builtin_memchr(data_ + from, c, size_ - from);
    return found == nullptr ? npos : static_cast<usize>(static_cast<char const*>(found) - data_);
}

usize StringView::find(StringView needle, usize from) const {
    if (needle.size_ > size_) return npos;
    if (needle.size_ == 0) return from <= size_ ? from : npos;
    // Only where the first byte matches are the rest compared.
    for (usize i = from; i + needle.size_ <= size_; ++i) {
        i = find(needle.data_[0], i);
        if (i == npos || i + needle.size_ > size_) return npos;
        if (mem_compare(data_ + i, needle.data_, needle.size_) == 0) return i;
    }
    return npos;
}

usize StringView::rfind(char c) const {
    // Counts one past the byte looked at, so the unsigned index stops at 0 instead of wrapping.
    for (usize i = size_; i > 0; --i)
        if (data_[i - 1] == c) return i - 1;
    return npos;
}

static bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

StringView StringView::trim_ascii_whitespace() const {
    usize start = 0, stop = size_;
    while (start < stop && is_ascii_space(data_[start])) ++start;
    while (stop > start && is_ascii_space(data_[stop - 1])) --stop;
    return {data_ + start, stop - start};
}

int StringView::compare(StringView other) const {
    usize common = size_ < other.size_ ? size_ : other.size_;
    int order = mem_compare(data_, other.data_, common);
    if (order != 0) return order < 0 ? -1 : 1;
    return size_ == other.size_ ? 0 : (size_ < other.size_ ? -1 : 1);
}

}  // namespace zarvo
