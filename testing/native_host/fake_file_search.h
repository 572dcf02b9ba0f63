// FindFirstFileW, FindNextFileW and FindClose over folders a test describes,
// for the fake kernel32 modules of native tests. Patterns are "<folder>\*",
// as the track scan asks; "." and ".." come first, then the folder's entries
// in the order the test gives them. A longer name is cut to 259 UTF-16 units:
// the record's 260 hold the terminating NUL too.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zarvo::testing {

struct FolderEntry {
    std::u16string name;
    bool folder = false;
};

class FolderSearches {
public:
    virtual ~FolderSearches() = default;

    // The entries of `folder` (without "." and ".."); none when there is no
    // such folder.
    virtual std::optional<std::vector<FolderEntry>> entries(std::string const& folder) = 0;

    std::vector<std::string> patterns;       // every FindFirstFileW pattern
    std::vector<std::string> null_searches;  // folders FindFirstFileW gives null for (ASCII case folded)
    int open_searches = 0;
    int misuses = 0;  // FindNextFileW or FindClose on a closed search

    struct Search {
        std::vector<FolderEntry> entries;
        size_t next = 0;
        bool open = true;
    };
    std::vector<Search> searches;  // a handle is its index plus one
};

// The searches the three functions answer from (one at a time per process).
void set_folder_searches(FolderSearches* searches);

// The three functions, as exports of a fake kernel32.
std::vector<std::pair<std::string, void const*>> file_search_exports();

}  // namespace zarvo::testing
