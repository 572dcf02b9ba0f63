// Saving the mod's changed settings: the one mod-interface operation that
// writes a file of the mod's own.
#include "runtime/mod_package.h"
#include "shared/mod_context.h"
#include "storage/saved_settings.h"

namespace zarvo {

ErrorOr<void> ModContext::save_settings() {
    Shared<SharedState> state(guard_, state_);
    return write_saved_settings(linked_mod_package().id, state->changed_settings);
}

}  // namespace zarvo
