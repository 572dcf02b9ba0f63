/*
 * Answers module-name queries with a path the process sets beforehand, and clears out folders
 * recursively. The path is one unguarded global, so set it before module threads can ask.
 */
#include "game_folder.h"

#include <windows.h>

#include <algorithm>

namespace zarvo::win_host {

namespace {

std::wstring g_executable;

uint32_t WINAPI game_executable_name(void*, char16_t* buffer, uint32_t size) {
    if (size == 0) return 0;
    size_t n = std::min<size_t>(g_executable.size(), size - 1);
    for (size_t i = 0; i < n; ++i) buffer[i] = static_cast<char16_t>(g_executable[i]);
    buffer[n] = 0;
    // A path of 11 characters in a buffer of 8 copies 7 plus the terminator and returns 8; a
    // buffer of 12 returns 11.
    return g_executable.size() >= size ? size : static_cast<uint32_t>(n);
}

}  // namespace

void set_game_executable(std::wstring path) { g_executable = std::move(path); }

ModuleFileNameFn game_executable_cell() { return reinterpret_cast<ModuleFileNameFn>(game_executable_name); }

void remove_tree(std::wstring const& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            // Following these two entries would recurse without end or climb out of the folder.
            if (name == L"." || name == L"..") continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                remove_tree(folder + name + L"\\");
            else
                DeleteFileW((folder + name).c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

}  // namespace zarvo::win_host
