// A hotkey: modifiers plus exactly one key, as users write it ("Ctrl+F5") and
// as the framework prints it back.
#pragma once

#include <cstddef>
#include <span>

#include "support/result.h"
#include "support/string.h"

namespace zarvo {

// Four bytes in this order; mods hand these over in their default lists.
struct KeyBinding {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    u8 key = 0;  // index into the key table

    bool operator==(KeyBinding const&) const = default;
};
static_assert(sizeof(KeyBinding) == 4 && alignof(KeyBinding) == 1);
static_assert(offsetof(KeyBinding, ctrl) == 0 && offsetof(KeyBinding, shift) == 1 &&
              offsetof(KeyBinding, alt) == 2 && offsetof(KeyBinding, key) == 3);

enum class BindingError : u8 { EmptyBinding, NoSuchKeyName, NotOneKey };
StringView binding_error_text(BindingError error);
void format_to(StringBuilder& out, BindingError error);
// As the framework's error, so that TRY passes it on: InvalidArgument with
// the problem's text.
inline Error into_error(BindingError error) { return Error::invalid_argument(binding_error_text(error)); }

// Words joined by "+", trimmed, compared ignoring ASCII case. Shift, Ctrl (or
// Control) and Alt are always modifiers; a lone modifier is its own key.
// The first problem in word order decides the error.
ErrorOr<KeyBinding, BindingError> parse_binding(StringView text);

// Canonical names, modifiers in the order Ctrl, Shift, Alt.
void format_to(StringBuilder& out, KeyBinding binding);
String format_binding(KeyBinding binding);
// Joined with ", "; empty for no bindings.
String format_bindings(std::span<KeyBinding const> bindings);

}  // namespace zarvo
