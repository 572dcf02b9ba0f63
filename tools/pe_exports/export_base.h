// Rewrites a linked module's export directory so that ordinals start at 1
// with no empty entry in front, as hosts and tools expect. Our linker writes
// ordinal base 0 and leaves entry 0 empty even when the exports are numbered
// from 1; nothing else in the file changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarvo::pe_exports {

// Base 1 already, or no export directory: the file is left as it is. Base 0
// with an empty entry 0: the table starts one entry later, the base becomes 1
// and every name's ordinal index moves down by one. Anything else is refused
// with a reason and the file is left as it is.
std::optional<std::string> rebase_exports_to_one(std::vector<std::uint8_t>& file);

}  // namespace zarvo::pe_exports
