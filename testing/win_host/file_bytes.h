// Whole-file reads and the narrow-to-wide conversion the host tools need.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace zarvo::win_host {

pe::Result<std::vector<std::uint8_t>> read_file_bytes(std::wstring const& path);

// UTF-8 to UTF-16, for paths given on a command line.
std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

}  // namespace zarvo::win_host
