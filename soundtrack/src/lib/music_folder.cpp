#include "lib/music_folder.h"

#include "lib/track_paths.h"
#include "support/ascii.h"
#include "support/utf.h"

namespace zarvo::soundtrack {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void create_one(ModSystemFunctions const* system, StringView path) {
    // A UNC start or a doubled separator gives prefixes that name nothing.
    if (path.is_empty() || path.ends_with("\\")) return;
    system->create_directory(to_utf16(path).c_str(), nullptr);
}

}  // namespace

MusicFolder resolve_music_folder(StringView setting, Optional<StringView> base_folder) {
    String normalized = normalize_path(setting);
    StringView s = normalized.view();
    bool absolute = s.size() >= 2 && ((is_ascii_letter(s[0]) && s[1] == ':') || s.starts_with("\\\\"));
    if (absolute) return {std::move(normalized), false};
    while (!s.is_empty() && s[0] == '\\') s = s.substr(1);
    // An absolute setting is the user's own folder even when it reads like
    // the default after its leading backslashes ("\\mods\zarvo-velmora\tracks"
    // is a share), so only this relative branch can be the default.
    bool is_default = s.is_empty() || equals_ignoring_ascii_case(s, kDefaultMusicFolder);
    StringView relative = s.is_empty() ? kDefaultMusicFolder : s;
    return {base_folder ? join_path(*base_folder, relative) : String(relative), is_default};
}

void create_folder_path(ModSystemFunctions const* system, StringView folder) {
    if (system == nullptr || system->create_directory == nullptr) return;
    String normalized = normalize_path(folder);
    StringView path = normalized.view();
    bool drive_root = path.size() >= 3 && is_ascii_letter(path[0]) && path[1] == ':' && path[2] == '\\';
    for (usize i = drive_root ? 3 : 0; i < path.size(); ++i)
        if (path[i] == '\\') create_one(system, path.prefix(i));
    create_one(system, path);
}

}  // namespace zarvo::soundtrack
