// A rescan of a music folder with 10,000 files in its root and its ten tier
// subfolders, timed beside the bare FindFirstFileW/FindNextFileW walk of the
// same eleven folders in the same run. Runs under Wine; prints figures only.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host_services.h"
#include "lib/track_library.h"
#include "link/link.h"
#include "wine_clock.h"

using namespace zarvo;

namespace {

// Builds a folder of generated track files, then times soundtrack::rescan against a plain
// directory walk and prints the medians. main fills the link from a host whose module file name
// cell points into g_game, the run's own temp folder with a trailing backslash. One untimed pass
// of each comes first, then the two alternate for the given number of rounds. The exit code
// depends on the number of tracks found, not on the times.
std::wstring g_game;
// Follows GetModuleFileNameW: size counts characters with the terminator, and the result leaves
// the terminator out. A longer path is cut, so size 8 gives 7 characters, a zero and the result 7.
// size must be at least 1.
uint32_t WINAPI game_module_file_name(void*, char16_t* buffer, uint32_t size) {
    std::wstring path = g_game + L"game.exe";
    size_t n = std::min<size_t>(path.size(), size - 1);
    for (size_t i = 0; i < n; ++i) buffer[i] = static_cast<char16_t>(path[i]);
    buffer[n] = 0;
    return static_cast<uint32_t>(n);
}

// Does not descend, so the caller lists every folder. It counts all entries, not just files:
// 10,000 files, 10 subfolders in the root and "." and ".." in each of 11 folders make 10,032.
size_t bare_walk(std::vector<std::wstring> const& folders) {
    size_t entries = 0;
    for (auto const& folder : folders) {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) continue;
        // FindFirstFileW has already delivered an entry, so it is counted before asking for the
        // next.
        do ++entries;
        while (FindNextFileW(search, &found));
        FindClose(search);
    }
    return entries;
}

void remove_tree(std::wstring const& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            // Following these two would lead back into the same folder or up to its parent.
            // continue still runs the loop condition, so the search moves on.
            if (name == L"." || name == L"..") continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                remove_tree(folder + L"\\" + name);
            else
                DeleteFileW((folder + L"\\" + name).c_str());
        } while (FindNextFileW(search, &found));
        // Closed before the folder is removed, since an open search can keep it in use.
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

// Sorts its own copy, so the caller's values keep their order. Of 21 values it takes index 10, the
// middle one; of an even number, the upper of the two middle ones. values must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 21;
    constexpr int kFiles = 10000;

    win_host::HostOptions options;
    options.real_clock = true;
    auto created = win_host::HostServices::create(options);
    if (!created) {
        std::fprintf(stderr, "track_scan_bench: no host: %s\n", created.error().c_str());
        return 1;
    }
    auto host = created.value().release();
    host->cells().module_file_name = reinterpret_cast<ModuleFileNameFn>(game_module_file_name);
    if (!host->fill(&ZARVO_LINK)) return 1;
    mark_link_active();

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    g_game = std::wstring(temp) + L"zarvo-scan-bench-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    std::wstring tracks = g_game + L"mods\\zarvo-velmora\\tracks";
    for (auto level : {L"", L"mods", L"mods\\zarvo-velmora", L"mods\\zarvo-velmora\\tracks"})
        CreateDirectoryW((g_game + level).c_str(), nullptr);
    // The root is folder 0 and the ten subfolders follow, which makes the eleven that both the
    // file loop and bare_walk use.
    std::vector<std::wstring> folders = {tracks};
    for (auto sub : {L"low", L"heat1", L"heat2", L"mid", L"medium", L"heat3", L"high", L"heat4", L"heat5", L"heat6"}) {
        folders.push_back(tracks + L"\\" + sub);
        CreateDirectoryW(folders.back().c_str(), nullptr);
    }
    // Names in scrambled order, a tenth of them not tracks, so that filtering
    // and sorting both have work.
    for (int i = 0; i < kFiles; ++i) {
        // The product wraps at 32 bits by design. For i = 1 the remainder is 427799, which gives
        // low\Track 427799.mp3.
        unsigned scrambled = (static_cast<unsigned>(i) * 2654435761u) % 1000003u;
        // 1,000 files become .txt, 5,000 .mp3 and 4,000 .WAV. The capitals matter: the expected
        // count is reached only if the rescan accepts them.
        wchar_t const* extension = i % 10 == 0 ? L".txt" : (i % 2 ? L".mp3" : L".WAV");
        std::wstring path = folders[i % folders.size()] + L"\\Track " + std::to_wstring(scrambled) + extension;
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            std::fprintf(stderr, "track_scan_bench: cannot create %d\n", i);
            return 1;
        }
        CloseHandle(file);
    }

    soundtrack::TrackLibrary library;
    size_t tracks_found = soundtrack::rescan(library);  // warm the table and the file cache
    size_t entries = bare_walk(folders);
    // Interleaved, so that both see the same state of the machine; the ratio
    // is taken per round and its median printed.
    std::vector<double> rescan_ms, walk_ms, ratios;
    for (int r = 0; r < rounds; ++r) {
        double start = now_ms();
        soundtrack::rescan(library);
        rescan_ms.push_back(now_ms() - start);
        start = now_ms();
        bare_walk(folders);
        walk_ms.push_back(now_ms() - start);
        ratios.push_back(rescan_ms.back() / walk_ms.back());
        // Outside both timed spans, so clearing the lines adds to neither figure.
        host->clear_debug_lines();
    }
    double rescan = median(rescan_ms), walk = median(walk_ms), ratio = median(ratios);
    std::printf("track_scan_bench: %d files in 11 folders, %zu entries, %zu tracks, median of %d rounds\n", kFiles,
                entries, tracks_found, rounds);
    std::printf("  rescan                          %8.2f ms\n", rescan);
    std::printf("  FindFirstFileW/FindNextFileW    %8.2f ms\n", walk);
    std::printf("  rescan / bare walk, per round   %8.2f   target <= 1.15 %s (rounds from %.2f to %.2f)\n", ratio,
                ratio <= 1.15 ? "met" : "NOT MET", *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    // remove_tree adds its own backslash, so the trailing one is cut off.
    remove_tree(g_game.substr(0, g_game.size() - 1));
    // 10,000 - 1,000 = 9,000 tracks are expected. A missed ratio target is printed but does not
    // fail the run.
    return tracks_found == static_cast<size_t>(kFiles - kFiles / 10) ? 0 : 1;
}
