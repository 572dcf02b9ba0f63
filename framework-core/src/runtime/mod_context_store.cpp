// The mod-interface operations on the mod's store; the first change brings
// in the frame's store save.
#include "shared/mod_context.h"
#include "storage/store.h"

namespace zarvo {

Optional<String> ModContext::store_get(StringView key) {
    Exclusive<SharedState> state(guard_, state_);
    Optional<StringView> value = zarvo::store_get(state->store, key);
    if (!value) return none;
    return String(*value);
}

ErrorOr<void> ModContext::store_set(StringView key, StringView value) {
    Exclusive<SharedState> state(guard_, state_);
    state->steps.store_save = &store_save_step;
    return zarvo::store_set(state->store, key, value, now_ms_);
}

ErrorOr<void> ModContext::store_remove(StringView key) {
    Exclusive<SharedState> state(guard_, state_);
    state->steps.store_save = &store_save_step;
    if (!zarvo::store_remove(state->store, key, now_ms_)) return Error::nothing_found();
    return {};
}

}  // namespace zarvo
