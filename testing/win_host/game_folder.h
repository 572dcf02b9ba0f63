// A game folder for a test or a demo: the host's module_file_name cell
// answers with "<folder>game.exe", so the module keeps its files there.
#pragma once

#include <string>

#include "link/host_link.h"

namespace zarvo::win_host {

// The executable path module_file_name reports (one per process at a time).
void set_game_executable(std::wstring path);
// A module_file_name cell answering with that path, cut to the buffer as
// GetModuleFileNameW cuts.
ModuleFileNameFn game_executable_cell();

// Deletes a folder with everything in it; `folder` ends with a separator.
void remove_tree(std::wstring const& folder);

}  // namespace zarvo::win_host
