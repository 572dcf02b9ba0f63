// libFuzzer target: the track library's path texts. The input holds up to
// four texts split at NUL bytes (a path, a folder, a part, a base folder).
// Normalising twice changes nothing and leaves no slash, no white space or
// quote at an end and no trailing backslash past three bytes; a join keeps
// the folder, one backslash and the part without its leading separators;
// a display form is "<game>..." only under the base folder, and otherwise
// the normalised folder or, past 48 bytes, its pieces around "\...\"; a base-folder candidate is a prefix of the
// normalised path (or a drive root) whose last piece is no runtime-copy
// folder; the music folder is the setting itself when absolute, else under
// the base folder, and is the default exactly when the setting says so.
// Built and run by `make fuzz-smoke` and `make fuzz` (cmake/fuzz.cmake).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/base_folder.h"
#include "lib/music_folder.h"
#include "lib/track_paths.h"
#include "fuzz/fuzz_host.h"
#include "link/host_link.h"
#include "support/ascii.h"
#include "support/panic.h"
#include "support/white_space.h"
#include "testing/native_host/fake_host.h"

using namespace zarvo;
using namespace zarvo::soundtrack;

namespace {

StringView view(std::string const& s) { return StringView(s.data(), s.size()); }
std::string str(StringView v) { return std::string(v.data(), v.size()); }
bool starts_with(std::string const& s, std::string const& p) { return s.compare(0, p.size(), p) == 0; }
bool ends_with(std::string const& s, std::string const& p) {
    return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void check_normalized(std::string const& n) {
    ZARVO_VERIFY(str(normalize_path(view(n)).view()) == n);
    ZARVO_VERIFY(n.find('/') == std::string::npos);
    ZARVO_VERIFY(trim_white_space(view(n)).size() == n.size());
    ZARVO_VERIFY(n.empty() || (n.front() != '"' && n.back() != '"'));
    ZARVO_VERIFY(n.size() < 4 || n.back() != '\\');
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::install_host();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    std::vector<std::string> texts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && texts.size() < 4) texts.emplace_back();
        else texts.back() += char(data[i]);
    }
    texts.resize(4);
    std::string const &path = texts[0], &folder = texts[1], &part = texts[2], &base = texts[3];

    std::string normalized = str(normalize_path(view(path)).view());
    check_normalized(normalized);

    std::string joined = str(join_path(view(folder), view(part)).view());
    std::string bare_part = part.substr(std::min(part.find_first_not_of("\\/"), part.size()));
    if (folder.empty()) {
        ZARVO_VERIFY(joined == bare_part);
    } else {
        ZARVO_VERIFY(starts_with(joined, folder) && ends_with(joined, bare_part));
        ZARVO_VERIFY(joined.size() == folder.size() + bare_part.size() + (ends_with(folder, "\\") ? 0 : 1));
    }

    Optional<StringView> base_folder;
    if (texts[3].size() % 2 == 0) base_folder = view(base);
    std::string shown = str(display_form(view(path), base_folder).view());
    std::string g = base_folder ? str(normalize_path(*base_folder).view()) : std::string();
    bool under = !g.empty() && g.size() <= normalized.size() &&
                 equals_ignoring_ascii_case(view(normalized).prefix(g.size()), view(g)) &&
                 (normalized.size() == g.size() || ends_with(g, "\\") || normalized[g.size()] == '\\');
    if (under) {
        std::string rest = normalized.substr(g.size());
        rest = rest.substr(std::min(rest.find_first_not_of('\\'), rest.size()));
        ZARVO_VERIFY(shown == (normalized.size() == g.size() ? "<game>" : "<game>\\" + rest));
    } else if (normalized.size() <= 48) {
        ZARVO_VERIFY(shown == normalized);
    } else if (shown != normalized) {
        ZARVO_VERIFY(shown.find("\\...\\") != std::string::npos && shown.size() < normalized.size() + 5);
    }

    std::string candidate = str(base_folder_candidate(view(path)).view());
    bool drive_root = candidate.size() == 3 && candidate[1] == ':' && candidate[2] == '\\';
    ZARVO_VERIFY(starts_with(normalized, drive_root ? candidate.substr(0, 2) : candidate));
    size_t cut = candidate.rfind('\\');
    std::string last = cut == std::string::npos ? candidate : candidate.substr(cut + 1);
    ZARVO_VERIFY(!(last.size() >= 10 && equals_ignoring_ascii_case(view(last).prefix(10), ".zarvo-rt-")));

    MusicFolder music = resolve_music_folder(view(path), base_folder);
    std::string resolved = str(music.path.view());
    bool absolute = normalized.size() >= 2 &&
                    ((is_letter(normalized[0]) && normalized[1] == ':') || starts_with(normalized, "\\\\"));
    std::string relative = normalized.substr(std::min(normalized.find_first_not_of('\\'), normalized.size()));
    if (absolute) {
        ZARVO_VERIFY(resolved == normalized && !music.is_default);
    } else {
        bool is_default = relative.empty() || equals_ignoring_ascii_case(view(relative), kDefaultMusicFolder);
        ZARVO_VERIFY(music.is_default == is_default);
        std::string under = relative.empty() ? str(kDefaultMusicFolder) : relative;
        ZARVO_VERIFY(resolved == (base_folder ? str(join_path(*base_folder, view(under)).view()) : under));
    }
    return 0;
}
