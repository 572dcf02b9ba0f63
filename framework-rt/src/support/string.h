// Owned UTF-8 text, always followed by a NUL for the platform's sake.
#pragma once

#include "support/string_view.h"
#include "support/vector.h"

namespace zarvo {

class String {
public:
    String() = default;
    explicit String(StringView text);
    static String adopt(Vector<char>&& bytes_with_nul);

    String(String&&) noexcept = default;
    String& operator=(String&&) noexcept = default;
    String clone() const { return String(view()); }
    // Replaces the text in the storage it has when that is large enough;
    // the same text again changes nothing.
    void assign(StringView text) {
        if (view() == text) return;
        replace_with(text);
    }

    StringView view() const { return bytes_.is_empty() ? StringView() : StringView(bytes_.data(), bytes_.size() - 1); }
    operator StringView() const { return view(); }
    char const* c_str() const { return bytes_.is_empty() ? "" : bytes_.data(); }
    char const* data() const { return c_str(); }
    usize size() const { return bytes_.is_empty() ? 0 : bytes_.size() - 1; }
    bool is_empty() const { return size() == 0; }
    bool operator==(StringView other) const { return view() == other; }

private:
    void replace_with(StringView text);

    Vector<char> bytes_;  // empty, or the text plus its NUL
};

class StringBuilder {
public:
    void append(StringView text);
    void append(char c) { bytes_.push(c); }
    void append_repeated(char c, usize count);
    usize size() const { return bytes_.size(); }
    void reserve(usize n) { bytes_.reserve(n + 1); }
    void truncate(usize n) { bytes_.truncate(n); }
    StringView view() const { return {bytes_.data() == nullptr ? "" : bytes_.data(), bytes_.size()}; }
    String to_string() &&;
    String to_string() const& { return String(view()); }

private:
    Vector<char> bytes_;
};

// UTF-16 text for Windows, always NUL-terminated.
class WideString {
public:
    WideString() { units_.push(u'\0'); }
    WideString(WideString&&) noexcept = default;
    WideString& operator=(WideString&&) noexcept = default;
    WideString clone() const;

    void append(char16_t unit);
    void append(StringView ascii_or_utf8);
    void append(WideString const& other);
    void reserve(usize n) { units_.reserve(n + 1); }
    char16_t const* c_str() const { return units_.data(); }
    char16_t* data() { return units_.data(); }
    usize size() const { return units_.size() - 1; }
    char16_t operator[](usize i) const;
    void truncate(usize n);

private:
    Vector<char16_t> units_;
};

}  // namespace zarvo
