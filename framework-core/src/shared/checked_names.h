// Action names and setting keys, checked while they compile when they are
// literals (as format patterns are): a bad literal fails the build with a
// call to one of the functions in `name_error`, which the compiler names.
// Names known only at run time are checked where they are used.
#pragma once

#include "support/string_view.h"

namespace zarvo {

// Lower-case ASCII letters, digits and '_', not empty.
constexpr bool is_action_name_text(StringView name) {
    if (name.size() == 0) return false;
    for (usize i = 0; i < name.size(); ++i) {
        char c = name.data()[i];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
}

// Sections of ASCII letters, digits, '_' and '-', separated by single dots.
constexpr bool is_setting_key_text(StringView key) {
    usize section_length = 0;
    for (usize i = 0; i <= key.size(); ++i) {
        if (i == key.size() || key.data()[i] == '.') {
            if (section_length == 0) return false;
            section_length = 0;
            continue;
        }
        char c = key.data()[i];
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                       c == '-';
        if (!allowed) return false;
        ++section_length;
    }
    return true;
}

// Never defined: called only while a bad literal compiles.
namespace name_error {
void action_name_is_not_lower_case_letters_digits_and_underscore();
void setting_key_is_not_letters_digits_underscore_dash_sections_between_dots();
}  // namespace name_error

class ActionName {
public:
    template <usize N>
    consteval ActionName(char const (&literal)[N]) : text_(literal, N - 1) {
        if (!is_action_name_text(text_)) name_error::action_name_is_not_lower_case_letters_digits_and_underscore();
    }
    // A name made at run time; the registry checks it and logs a bad one.
    constexpr ActionName(StringView text) : text_(text) {}
    constexpr StringView view() const { return text_; }

private:
    StringView text_;
};

class SettingKey {
public:
    template <usize N>
    consteval SettingKey(char const (&literal)[N]) : text_(literal, N - 1) {
        if (!is_setting_key_text(text_)) name_error::setting_key_is_not_letters_digits_underscore_dash_sections_between_dots();
    }
    constexpr SettingKey(StringView text) : text_(text) {}
    constexpr StringView view() const { return text_; }

private:
    StringView text_;
};

}  // namespace zarvo
