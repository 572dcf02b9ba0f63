// A test mod that declares only its name and version: no actions, no
// pages, no optional identity texts.
#include "runtime/mod_package.h"
#include "shared/mod_definition.h"

namespace zarvo {

ModPackage const& linked_mod_package() {
    static constexpr ModPackage package{"zarvo-empty", "1.0.0"};
    return package;
}

void define_mod(ModDefinition& mod) {
    mod.id = String(linked_mod_package().id);
    mod.version = String(linked_mod_package().version);
}

}  // namespace zarvo
