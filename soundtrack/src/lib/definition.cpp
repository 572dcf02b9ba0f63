// The soundtrack mod as it declares itself to the framework.
#include "runtime/mod_definition.h"
#include "runtime/mod_package.h"

namespace zarvo {

void define_mod(ModDefinition& mod) {
    ModPackage const& package = linked_mod_package();
    mod.id = String(package.id);
    mod.version = String(package.version);
    mod.author = String("Velmora authors");
    mod.description = String("Dynamic local MP3/WAV chase soundtrack triggered by wanted level with smooth fade-out");
}

}  // namespace zarvo
