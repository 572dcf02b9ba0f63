/*
 * Works out which folder is the game's. Paths from several sources are cleaned into a list without
 * repeats, whose order is their priority, and the list is then tested against the file system. The
 * choice falls back step by step, so a folder may be returned that does not exist.
 */
#include "lib/base_folder.h"

#include "lib/track_paths.h"
#include "support/ascii.h"
#include "support/format.h"
#include "support/utf.h"
#include "sys/game_folder.h"

namespace zarvo::soundtrack {

namespace {

constexpr u32 kInvalidAttributes = 0xFFFFFFFF;
constexpr u32 kDirectoryAttribute = 0x10;
constexpr u32 kTextUnits = 1024;
constexpr StringView kRuntimeCopyPrefix = ".zarvo-rt-";

bool is_runtime_copy_folder(StringView name) {
    return name.size() >= kRuntimeCopyPrefix.size() &&
           equals_ignoring_ascii_case(name.prefix(kRuntimeCopyPrefix.size()), kRuntimeCopyPrefix);
}

// A length Windows returned fits the buffer only from 1 to size - 1; larger
// means the text was cut or would not fit.
bool fits(u32 length) { return length >= 1 && length < kTextUnits; }

void add_candidate(Vector<String>& candidates, StringView raw) {
    String candidate = base_folder_candidate(raw);
    if (candidate.is_empty()) return;
    // Compared without ASCII case, so "C:\Game" and "c:\game" count as one. The earlier entry
    // keeps its place and with it its priority.
    for (auto const& known : candidates)
        if (equals_ignoring_ascii_case(known, candidate)) return;
    candidates.push(std::move(candidate));
}

}  // namespace

bool is_folder(ModSystemFunctions const* system, StringView path) {
    String normalized = normalize_path(path);
    if (normalized.is_empty() || system == nullptr || system->get_file_attributes == nullptr) return false;
    u32 attributes = system->get_file_attributes(to_utf16(normalized).c_str());
    // The failure value has every bit set, the directory bit included, so testing that bit alone
    // would take a missing path for a folder.
    return attributes != kInvalidAttributes && (attributes & kDirectoryAttribute) != 0;
}

String base_folder_candidate(StringView path) {
    String normalized = normalize_path(path);
    StringView candidate = normalized.view();
    // Lifts one level per round, so nested copies are left as well:
    // "C:\Games\.zarvo-rt-1\.zarvo-rt-2" ends as "C:\Games". Only the last component is looked at,
    // so such a folder further up, below an ordinary name, stays in the path.
    for (;;) {
        usize separator = candidate.rfind('\\');
        StringView last = separator == StringView::npos ? candidate : candidate.substr(separator + 1);
        if (!is_runtime_copy_folder(last)) break;
        if (separator == StringView::npos) return String();
        candidate = candidate.prefix(separator);
        // Cutting "C:\.zarvo-rt-1" leaves "C:", which Windows reads as the current folder on that
        // drive; the backslash makes it the root again.
        if (candidate.size() == 2 && candidate[1] == ':') return format("{}\\", candidate);
    }
    return String(candidate);
}

Vector<String> base_folder_candidates(ModSystemFunctions const* system) {
    Vector<String> candidates;
    Char16 buffer[kTextUnits];
    if (system != nullptr && system->get_environment_variable != nullptr) {
        u32 length = system->get_environment_variable(u"ZARVO_GAME_DIR", buffer, kTextUnits);
        if (fits(length)) add_candidate(candidates, from_utf16({buffer, length}));
    }
    // The framework's game folder: the host's path up to its last separator.
    WideString host_folder = game_folder();
    add_candidate(candidates, from_utf16({host_folder.c_str(), host_folder.size()}, '?'));
    if (system != nullptr && system->get_current_directory != nullptr) {
        u32 length = system->get_current_directory(kTextUnits, buffer);
        if (fits(length)) add_candidate(candidates, from_utf16({buffer, length}));
    }
    if (system != nullptr && system->get_module_file_name != nullptr) {
        u32 length = system->get_module_file_name(nullptr, buffer, kTextUnits);
        if (fits(length)) {
            for (u32 i = length; i > 0; --i) {
                // Keeping the separator lets normalisation leave a drive root
                // ("C:\game.exe" gives "C:\", not the drive-relative "C:").
                if (buffer[i - 1] == u'\\' || buffer[i - 1] == u'/') {
                    add_candidate(candidates, from_utf16({buffer, i}));
                    break;
                }
            }
        }
    }
    return candidates;
}

Optional<String> choose_base_folder(ModSystemFunctions const* system, Vector<String> const& candidates) {
    // A full pass for "mods" comes first, so a later candidate that has that folder wins over an
    // earlier one that merely exists.
    for (auto const& candidate : candidates)
        if (is_folder(system, join_path(candidate, "mods"))) return candidate.clone();
    for (auto const& candidate : candidates)
        if (is_folder(system, candidate)) return candidate.clone();
    // Nothing exists on disk, yet the caller still gets the path of highest priority. The result
    // is none only for an empty list.
    if (!candidates.is_empty()) return candidates[0].clone();
    return none;
}

Optional<String> find_base_folder(ModSystemFunctions const* system) {
    return choose_base_folder(system, base_folder_candidates(system));
}

}  // namespace zarvo::soundtrack
