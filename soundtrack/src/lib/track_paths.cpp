/*
 * Brings path texts into one form, joins them and shortens them for display, by working on their
 * characters alone. display_form normalises both the folder and the base before comparing them, so
 * differing slashes, quotes or trailing backslashes do not hide a match. join_path does not
 * normalise: slashes inside its two texts stay as they are.
 */
#include "lib/track_paths.h"

#include "support/ascii.h"
#include "support/format.h"
#include "support/white_space.h"

namespace zarvo::soundtrack {

namespace {

constexpr usize kLongDisplayForm = 48;

StringView drop_leading_backslashes(StringView text) {
    while (!text.is_empty() && text[0] == '\\') text = text.substr(1);
    return text;
}

}  // namespace

String normalize_path(StringView path) {
    StringBuilder out;
    out.reserve(path.size());
    for (char c : path) out.append(c == '/' ? '\\' : c);
    // White space, quotes and trailing backslashes come off together until
    // none is left at an end: `" D:\Music \ "` loses its space bared by the
    // backslash too, so a normalised path stays as it is.
    StringView text = out.view();
    for (;;) {
        // An unchanged size means this pass removed nothing, which ends the loop. The backslash
        // step needs four characters, so "C:\" is left whole.
        usize before = text.size();
        text = trim_white_space(text);
        while (!text.is_empty() && text[0] == '"') text = text.substr(1);
        while (!text.is_empty() && text[text.size() - 1] == '"') text = text.prefix(text.size() - 1);
        while (text.size() >= 4 && text[text.size() - 1] == '\\') text = text.prefix(text.size() - 1);
        if (text.size() == before) break;
    }
    return String(text);
}

String join_path(StringView folder, StringView part) {
    while (!part.is_empty() && (part[0] == '\\' || part[0] == '/')) part = part.substr(1);
    StringBuilder out;
    out.reserve(folder.size() + 1 + part.size());
    out.append(folder);
    // A drive root already ends in a backslash and gets no second one. An empty `part` still gets
    // the separator, which scan_folder relies on for its path prefix.
    if (!folder.is_empty() && !folder.ends_with("\\")) out.append('\\');
    out.append(part);
    return std::move(out).to_string();
}

String display_form(StringView folder, Optional<StringView> base_folder) {
    String normalized = normalize_path(folder);
    StringView d = normalized.view();
    if (base_folder) {
        String base = normalize_path(*base_folder);
        StringView g = base.view();
        if (!g.is_empty() && g.size() <= d.size() && equals_ignoring_ascii_case(d.prefix(g.size()), g)) {
            if (d.size() == g.size()) return String("<game>");
            // A base such as "C:\" ends in its own separator, so the next character is already
            // part of a name. The index is in range because equal sizes returned above.
            if (g.ends_with("\\") || d[g.size()] == '\\')
                return format("<game>\\{}", drop_leading_backslashes(d.substr(g.size())));
            // Only a name that starts the same: "C:\Games" is not under "C:\Game".
        }
    }
    if (d.size() <= kLongDisplayForm) return normalized;

    StringView first, second_to_last, last;
    usize pieces = 0;
    for (usize start = 0; start <= d.size();) {
        usize end = d.find('\\', start);
        if (end == StringView::npos) end = d.size();
        StringView piece = d.substr(start, end - start);
        start = end + 1;
        if (piece.is_empty()) continue;
        if (pieces++ == 0) first = piece;
        second_to_last = last;
        last = piece;
    }
    // With two pieces, `second_to_last` is `first` again and would be shown twice.
    if (pieces < 3) return normalized;
    // Empty pieces were skipped, so a UNC path gets its two leading backslashes back here. A long
    // "D:\a\b\c\d" would become "D:\...\c\d".
    return format("{}{}\\...\\{}\\{}", d.starts_with("\\\\") ? "\\\\" : "", first, second_to_last, last);
}

}  // namespace zarvo::soundtrack
