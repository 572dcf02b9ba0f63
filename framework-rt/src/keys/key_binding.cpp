/*
 * Turns binding text into a KeyBinding and a KeyBinding back into text. Parsing walks the words
 * between plus signs, sets a flag for a modifier word and looks up any other word with find_key;
 * printing puts the flags back in front of key_name. A lone modifier is stored as its own key
 * index with its flag still set, so both directions handle that case apart.
 */
#include "keys/key_binding.h"

#include "keys/key_names.h"
#include "support/ascii.h"
#include "support/white_space.h"

namespace zarvo {

StringView binding_error_text(BindingError error) {
    switch (error) {
        case BindingError::EmptyBinding: return "empty key binding";
        case BindingError::NoSuchKeyName: return "unknown key name";
        case BindingError::NotOneKey: return "a binding is modifiers plus exactly one key, e.g. Ctrl+F5";
    }
    ZARVO_PANIC("bad BindingError");
}

void format_to(StringBuilder& out, BindingError error) { out.append(binding_error_text(error)); }

ErrorOr<KeyBinding, BindingError> parse_binding(StringView text) {
    text = trim_white_space(text);
    if (text.is_empty()) return BindingError::EmptyBinding;

    KeyBinding binding;
    bool have_key = false;
    for (usize start = 0;;) {
        usize plus = text.find('+', start);
        // An empty word, as in "A++B", matches no name and ends in NoSuchKeyName.
        StringView word = trim_white_space(text.substr(start, plus == StringView::npos ? StringView::npos : plus - start));
        if (equals_ignoring_ascii_case(word, "Shift")) {
            binding.shift = true;
        } else if (equals_ignoring_ascii_case(word, "Ctrl") || equals_ignoring_ascii_case(word, "Control")) {
            binding.ctrl = true;
        } else if (equals_ignoring_ascii_case(word, "Alt")) {
            binding.alt = true;
        } else if (Optional<u8> key = find_key(word)) {
            // A second key fails even when it repeats the first, as in "A+A", while a repeated
            // modifier only sets its flag again.
            if (have_key) return BindingError::NotOneKey;
            binding.key = *key;
            have_key = true;
        } else {
            return BindingError::NoSuchKeyName;
        }
        if (plus == StringView::npos) break;
        start = plus + 1;
    }
    if (have_key) return binding;

    // No key: a lone modifier is the key itself, its flag staying set.
    if (int(binding.ctrl) + int(binding.shift) + int(binding.alt) != 1) return BindingError::NotOneKey;
    // Exactly one flag is set here, so the order of the tests does not matter: "Control" gives
    // ctrl and key 4.
    binding.key = binding.ctrl ? kCtrlKey : binding.shift ? kShiftKey : kAltKey;
    return binding;
}

void format_to(StringBuilder& out, KeyBinding binding) {
    // A modifier that is itself the key gets no prefix, so a parsed "Ctrl" prints as "Ctrl" and
    // not "Ctrl+Ctrl".
    if (binding.ctrl && binding.key != kCtrlKey) out.append("Ctrl+");
    if (binding.shift && binding.key != kShiftKey) out.append("Shift+");
    if (binding.alt && binding.key != kAltKey) out.append("Alt+");
    out.append(key_name(binding.key));
}

String format_binding(KeyBinding binding) {
    StringBuilder out;
    format_to(out, binding);
    return std::move(out).to_string();
}

String format_bindings(std::span<KeyBinding const> bindings) {
    StringBuilder out;
    for (usize i = 0; i < bindings.size(); ++i) {
        if (i > 0) out.append(", ");
        format_to(out, bindings[i]);
    }
    return std::move(out).to_string();
}

}  // namespace zarvo
