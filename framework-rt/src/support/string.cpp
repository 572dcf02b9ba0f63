/*
 * Builds and edits owned text whose terminator sits inside the vector, so a text's size is one
 * less than the vector's count. StringBuilder collects bytes without a terminator and gets one
 * only on becoming a String. WideString has one from construction on; appending UTF-8 to it runs
 * through append_utf16, which comes back here unit by unit.
 */
#include "support/string.h"

#include "support/utf.h"

namespace zarvo {

String::String(StringView text) {
    bytes_.reserve(text.size() + 1);
    bytes_.append_copies(text.data(), text.size());
    bytes_.push('\0');
}

void String::replace_with(StringView text) {
    if (text.is_empty()) {
        bytes_.clear();
        return;
    }
    // `text` may lie in this string's own bytes; they stay where they are
    // while the copy runs front to back, as the storage only grows.
    bytes_.reserve(text.size() + 1);
    usize n = text.size();
    char const* from = text.data();
    // Keeps the block and its bytes: for text starting at byte 3, push i writes slot i while
    // reading slot i + 3.
    bytes_.truncate(0);
    for (usize i = 0; i < n; ++i) bytes_.push(from[i]);
    bytes_.push('\0');
}

String String::adopt(Vector<char>&& bytes_with_nul) {
    String s;
    s.bytes_ = std::move(bytes_with_nul);
    // size() and view() subtract one for the NUL without looking for it.
    ZARVO_VERIFY(!s.bytes_.is_empty() && s.bytes_.last() == '\0');
    return s;
}

void StringBuilder::append(StringView text) {
    bytes_.append_copies(text.data(), text.size());
}

void StringBuilder::append_repeated(char c, usize count) {
    bytes_.reserve(bytes_.size() + count);
    for (usize i = 0; i < count; ++i) bytes_.push(c);
}

String StringBuilder::to_string() && {
    bytes_.push('\0');
    return String::adopt(std::move(bytes_));
}

WideString WideString::clone() const {
    WideString copy;
    copy.units_ = units_.clone();
    return copy;
}

void WideString::append(char16_t unit) {
    // Writes over the old terminator, then adds a new one; a moved-from WideString has none, and
    // last() fails its check.
    units_.last() = unit;
    units_.push(u'\0');
}

void WideString::append(StringView text) { append_utf16(*this, text); }

void WideString::append(WideString const& other) {
    for (usize i = 0; i < other.size(); ++i) append(other[i]);
}

char16_t WideString::operator[](usize i) const {
    ZARVO_VERIFY_MSG(i < size(), "index out of range");
    return units_[i];
}

void WideString::truncate(usize n) {
    // With n past the end nothing would be cut, and the push would add a second NUL that size()
    // counts as text.
    if (n >= size()) return;
    units_.truncate(n);
    units_.push(u'\0');
}

}  // namespace zarvo
