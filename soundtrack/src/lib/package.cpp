// The soundtrack mod's package identity, known to the framework before the
// mod defines itself.
#include "runtime/mod_package.h"

namespace zarvo {

ModPackage const& linked_mod_package() {
    static constexpr ModPackage package{"zarvo-velmora", "0.1.2"};
    return package;
}

}  // namespace zarvo
