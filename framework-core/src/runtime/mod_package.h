// The one mod this copy of the framework carries. Each DLL links exactly one
// mod, which defines these; the framework needs its id and version before
// the mod's definition routine runs (banner, log file name).
#pragma once

#include "support/string_view.h"

namespace zarvo {

struct ModPackage {
    StringView id;
    StringView version;
};

ModPackage const& linked_mod_package();

}  // namespace zarvo
