// The mod-interface operations that change the zones the game events test.
#include "shared/mod_context.h"

namespace zarvo {

void ModContext::add_zone(Zone zone) {
    Exclusive<SharedState> state(guard_, state_);
    state->zones.push(std::move(zone));
}

usize ModContext::remove_zone(StringView name) {
    Exclusive<SharedState> state(guard_, state_);
    Vector<Zone>& zones = state->zones;
    usize kept = 0;
    for (usize i = 0; i < zones.size(); ++i)
        if (zones[i].name != name) zones[kept++] = std::move(zones[i]);
    usize removed = zones.size() - kept;
    zones.truncate(kept);
    return removed;
}

}  // namespace zarvo
