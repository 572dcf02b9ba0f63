// The definition's game-event handlers: registering one brings in the
// game events' step, and the bus events' step, which drops the local events
// for them.
#include "events/game_events.h"
#include "runtime/bus_events.h"

namespace zarvo {

void ModDefinition::add_game_event_handler(GameEventHandler handler) {
    game_event_handlers.push(std::move(handler));
    steps.game_events = &sample_game_events;
    steps.bus_events = &bus_events;
}

}  // namespace zarvo
