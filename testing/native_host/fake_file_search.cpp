/*
 * Answers the three file-search calls from a FolderSearches object that a test supplies through
 * set_folder_searches, which must happen before a search starts because the pointer is used
 * unchecked. Finding the first file asks that object for a folder's entries and stores them as a
 * Search; the next and close calls look that Search up by handle. The object is borrowed, not
 * owned, and is changed without a lock.
 */
#include "testing/native_host/fake_file_search.h"

#include <algorithm>

#include "testing/native_host/fake_host.h"
#include "windows/mod_system_functions.h"

namespace zarvo::testing {

namespace {

using soundtrack::FindData;

constexpr size_t kLongestName = sizeof(FindData::file_name) / sizeof(Char16) - 1;

FolderSearches* g_searches = nullptr;

std::string folded(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// Clearing the whole record first leaves zeros after the copied name, which is what terminates it.
void fill(FindData* found, FolderEntry const& entry) {
    *found = FindData{};
    found->attributes = entry.folder ? 0x10 : 0x80;
    size_t n = std::min(entry.name.size(), kLongestName);
    std::copy(entry.name.begin(), entry.name.begin() + n, found->file_name);
}

// Turns a handle back into its search: handle 1 is searches[0]. Null, out-of-range and closed
// handles give null and add to misuses.
FolderSearches::Search* open_search(Handle handle) {
    auto index = reinterpret_cast<uintptr_t>(handle);
    if (index == 0 || index > g_searches->searches.size() || !g_searches->searches[index - 1].open) {
        ++g_searches->misuses;
        return nullptr;
    }
    return &g_searches->searches[index - 1];
}

Handle ZARVO_WINAPI fake_find_first_file(Char16 const* pattern, FindData* found) {
    Handle const invalid = reinterpret_cast<Handle>(~uintptr_t(0));
    std::string text = to_utf8(pattern);
    g_searches->patterns.push_back(text);
    if (text.size() < 2 || text.substr(text.size() - 2) != "\\*") return invalid;
    std::string folder = text.substr(0, text.size() - 2);
    for (auto const& n : g_searches->null_searches)
        if (folded(n) == folded(folder)) return nullptr;
    std::optional<std::vector<FolderEntry>> entries = g_searches->entries(folder);
    if (!entries) return invalid;
    // next starts at 1 because entry 0, ".", is delivered by this call itself.
    FolderSearches::Search search{{{u".", true}, {u"..", true}}, 1, true};
    search.entries.insert(search.entries.end(), entries->begin(), entries->end());
    fill(found, search.entries[0]);
    g_searches->searches.push_back(std::move(search));
    ++g_searches->open_searches;
    return reinterpret_cast<Handle>(g_searches->searches.size());
}

Bool32 ZARVO_WINAPI fake_find_next_file(Handle handle, FindData* found) {
    FolderSearches::Search* search = open_search(handle);
    // Running off the end returns 0 without counting as a misuse, and leaves the caller's record
    // untouched.
    if (search == nullptr || search->next >= search->entries.size()) return 0;
    fill(found, search->entries[search->next++]);
    return 1;
}

Bool32 ZARVO_WINAPI fake_find_close(Handle handle) {
    FolderSearches::Search* search = open_search(handle);
    if (search == nullptr) return 0;
    // The slot is only marked, not erased, since erasing it would shift the indices behind later
    // handles.
    search->open = false;
    --g_searches->open_searches;
    return 1;
}

}  // namespace

void set_folder_searches(FolderSearches* searches) { g_searches = searches; }

std::vector<std::pair<std::string, void const*>> file_search_exports() {
    return {
        {"FindFirstFileW", reinterpret_cast<void const*>(fake_find_first_file)},
        {"FindNextFileW", reinterpret_cast<void const*>(fake_find_next_file)},
        {"FindClose", reinterpret_cast<void const*>(fake_find_close)},
    };
}

}  // namespace zarvo::testing
