// What the shipped module's file must look like for a host to map it by hand:
// no imports, no entry routine, exactly the agreed exports, and the link
// record and game-table pointer as the image must carry them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::pe_check {

struct Report {
    std::vector<std::string> failures;  // one line per broken rule; empty means the file passes
    std::size_t export_count = 0;
};

Report check_zarvo_dll(std::span<std::uint8_t const> file);

// The export names the module must have, no more and no fewer.
std::span<std::string_view const> expected_data_exports();
std::span<std::string_view const> expected_function_exports();

}  // namespace zarvo::pe_check
