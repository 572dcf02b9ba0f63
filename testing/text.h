// The module's string views beside the standard strings tests compare with.
#pragma once

#include <string>

#include "support/string_view.h"

namespace zarvo::testing {

inline std::string str(StringView text) { return std::string(text.data(), text.size()); }
inline StringView view(std::string const& text) { return StringView(text.data(), text.size()); }

}  // namespace zarvo::testing
