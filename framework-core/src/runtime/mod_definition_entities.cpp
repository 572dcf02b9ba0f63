// The definition's entity handlers: registering one brings in the entity
// scans' step, and the bus events' step, which drops the local events for
// them.
#include "events/game_events.h"
#include "runtime/bus_events.h"

namespace zarvo {

void ModDefinition::add_entity_created_handler(u8 kind, EntityCreatedHandler handler) {
    entity_created_handlers.push({kind, std::move(handler)});
    steps.entity_events = &scan_entities;
    steps.bus_events = &bus_events;
}

void ModDefinition::add_entity_removed_handler(u8 kind, EntityRemovedHandler handler) {
    entity_removed_handlers.push({kind, std::move(handler)});
    steps.entity_events = &scan_entities;
    steps.bus_events = &bus_events;
}

}  // namespace zarvo
