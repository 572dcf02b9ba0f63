// The doctor runs the module's own code in an ordinary console program: this
// fills the host link the way a host loader would, with Windows' own
// services, and keeps the lines the code would log instead of writing a log.
#pragma once

#include <string>
#include <vector>

namespace zarvo::doctor {

// `game_folder` ends with a separator; the module takes it as the folder of
// the game's executable.
void fill_host_link(std::wstring const& game_folder);

// The log lines written since the last call, time stamps cut off.
std::vector<std::string> take_logged_lines();

}  // namespace zarvo::doctor
