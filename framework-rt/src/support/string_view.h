// A borrowed run of UTF-8 bytes (not NUL-terminated).
#pragma once

#include "support/panic.h"
#include "support/platform.h"

namespace zarvo {

class StringView {
public:
    // As a length it means "to the end", because substr clamps it.
    static constexpr usize npos = ~usize(0);

    constexpr StringView() = default;
    constexpr StringView(char const* data, usize size) : data_(data), size_(size) {}
    // N counts the literal's NUL: "mods" has N = 5 and size 4.
    template <usize N>
    constexpr StringView(char const (&literal)[N]) : data_(literal), size_(N - 1) {}
    static StringView from_c_string(char const* text);

    constexpr char const* data() const { return data_; }
    constexpr usize size() const { return size_; }
    constexpr bool is_empty() const { return size_ == 0; }
    constexpr char const* begin() const { return data_; }
    constexpr char const* end() const { return data_ + size_; }
    // Always inline: the parsers index every byte, and a sanitized build
    // would otherwise call out for each.
    [[gnu::always_inline]] char operator[](usize i) const {
        ZARVO_VERIFY_MSG(i < size_, "index out of range");
        return data_[i];
    }
    u8 byte(usize i) const { return static_cast<u8>((*this)[i]); }

    StringView substr(usize start, usize length = npos) const {
        if (start > size_) start = size_;
        usize rest = size_ - start;
        return {data_ + start, length < rest ? length : rest};
    }
    StringView prefix(usize length) const { return substr(0, length); }
    bool starts_with(StringView other) const;
    bool ends_with(StringView other) const;
    usize find(char c, usize from = 0) const;
    usize find(StringView needle, usize from = 0) const;
    usize rfind(char c) const;
    bool contains(char c) const { return find(c) != npos; }
    StringView trim_ascii_whitespace() const;

    // Inline: row texts are compared by the dozen in every menu frame.
    bool operator==(StringView other) const {
        // The size test comes first, so memcmp reads no further than either view and isn't called
        // for empty ones.
        return size_ == other.size_ && (size_ == 0 || __builtin_memcmp(data_, other.data_, size_) == 0);
    }
    // Byte-wise ordering, shorter first on a common prefix.
    int compare(StringView other) const;

private:
    char const* data_ = "";
    usize size_ = 0;
};

}  // namespace zarvo
