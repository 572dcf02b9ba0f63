// A test mod for game events and player services: it logs every game event
// and every vehicle created or removed, declares a zone, has a second
// handler that fails on wanted-level changes, and starts each player
// service from an action of its own (run through the action queue).
#include "engine/entity_pools.h"
#include "engine/game_access.h"
#include "log/log.h"
#include "runtime/mod_package.h"
#include "shared/mod_definition.h"

namespace zarvo {

// Registers event handlers, a zone and one action for each player service, and logs the events
// that arrive. Game events have two handlers: one formats them through log_event, the other
// returns an error for a single kind. The actions go through the local action template, which
// looks up the player on each run and passes the reference to the lambda, so a body runs only when
// there is a character. Bodies that need a vehicle take it from first_vehicle and fail when it
// finds none.
ModPackage const& linked_mod_package() {
    static constexpr ModPackage package{"zarvo-events", "1.0.0"};
    return package;
}

namespace {

constexpr u32 kPistol = 0x1B06D571;
constexpr u32 kFollowerObject = 41;
constexpr u16 kModelRequest = 5;
// Shared by two actions: model tracks a request for it, and aid passes it along with a vehicle.
constexpr u64 kModel = 0x1234;

// Reads only the fields that go with the event's kind. A kind without a case of its own falls to
// the default and logs just its name, so a new kind still shows up but without its details.
void log_event(GameEvent const& e) {
    StringView name = game_event_name(e.kind);
    switch (e.kind) {
    case GameEventKind::PlayerModelChanged:
        log_format("test mod: {} {:#x} {:#x}", name, e.old_model, e.new_model);
        break;
    case GameEventKind::EnteredVehicle:
    case GameEventKind::LeftVehicle:
    case GameEventKind::SwitchedSeat:
        // One format serves three kinds: role and seat before the change, then role and seat after
        // it, as in 0,1 -> 2,3.
        log_format("test mod: {} {},{} -> {},{}", name, e.old_role, e.old_seat, e.new_role, e.new_seat);
        break;
    case GameEventKind::WeaponChanged:
        log_format("test mod: {} {} {:#x} -> {} {:#x}", name, e.old_armed, e.old_weapon, e.new_armed, e.new_weapon);
        break;
    case GameEventKind::WantedLevelChanged: log_format("test mod: {} {} -> {}", name, e.old_wanted, e.new_wanted); break;
    case GameEventKind::InteriorChanged:
        log_format("test mod: {} {} -> {}", name, e.old_interior, e.new_interior);
        break;
    case GameEventKind::WaypointSet:
    // The casts drop any fraction toward zero, which keeps the line free of float formatting.
    case GameEventKind::WaypointReached: log_format("test mod: {} {} {}", name, i32(e.x), i32(e.y)); break;
    case GameEventKind::ZoneEntered:
    case GameEventKind::ZoneLeft: log_format("test mod: {} {}", name, e.zone.view()); break;
    default: log_format("test mod: {}", name); break;
    }
}

// Turns a lookup error into none, so the caller learns that there is no character but not why.
Optional<EntityRef> player() {
    ErrorOr<EntityRef> found = player_character();
    if (found.is_error()) return none;
    return found.value();
}

// The vehicle in the lowest live slot of the vehicle pool.
Optional<EntityRef> first_vehicle() {
    Vector<LiveSlot> slots;
    (void)live_slots(kVehicleKind, slots);
    // The result of live_slots is dropped: if it leaves the list empty, the loop does not run and
    // the caller gets none. A slot whose address yields no handle is passed over, since an
    // EntityRef needs both.
    for (LiveSlot const& slot : slots)
        if (Optional<u32> handle = handle_of(kVehicleKind, slot.address))
            return EntityRef{slot.address, *handle, kVehicleKind};
    return none;
}

// Registers run under name with no key. run must accept a ModContext& and an EntityRef, and the
// ErrorOr<void> it returns becomes the action's result.
template <typename F>
void action(ModDefinition& mod, StringView name, F run) {
    (void)mod.register_action(name, {}, ActionHandler::from([run](ModContext& context) -> ErrorOr<void> {
                            // Looked up on each run and not at registration, because define_mod
                            // may run before there is a character, and the character can change
                            // later.
                            Optional<EntityRef> character = player();
                            if (!character) return Error::not_in_game();
                            return run(context, *character);
                        }));
}

}  // namespace

void define_mod(ModDefinition& mod) {
    mod.id = String(linked_mod_package().id);
    mod.version = String(linked_mod_package().version);
    // log_event prints this name when a ZoneEntered or ZoneLeft event concerns the zone.
    mod.add_zone(Zone::circle("plaza", 0, 0, 10));
    mod.add_game_event_handler(GameEventHandler::from([](ModContext&, GameEvent const& e) -> ErrorOr<void> {
        log_event(e);
        return {};
    }));
    // Kept apart from the logging handler, so that one wanted-level change meets both a handler
    // that succeeds and one that fails. Other kinds pass through here without effect.
    mod.add_game_event_handler(GameEventHandler::from([](ModContext&, GameEvent const& e) -> ErrorOr<void> {
        if (e.kind == GameEventKind::WantedLevelChanged) return Error::failed("the second handler");
        return {};
    }));
    mod.add_entity_created_handler(kVehicleKind, EntityCreatedHandler::from([](ModContext&, EntityRef const&) -> ErrorOr<void> {
        log_line("test mod: vehicle created");
        return {};
    }));
    // The model comes from the record passed in, so the handler does not need to look up the
    // vehicle.
    mod.add_entity_removed_handler(kVehicleKind, EntityRemovedHandler::from([](ModContext&, RemovedEntity const& e) -> ErrorOr<void> {
        log_format("test mod: vehicle removed, model {:#x}", e.model);
        return {};
    }));

    action(mod, "protect", [](ModContext& c, EntityRef) -> ErrorOr<void> {
        c.set_invincible(true);
        return {};
    });
    action(mod, "options", [](ModContext& c, EntityRef) -> ErrorOr<void> {
        CharacterOptions character;
        // The chain assigns from right to left and leaves all five flags true. Fields that are not
        // set here keep the defaults of CharacterOptions, and the same goes for WorldOptions
        // below.
        character.a = character.b = character.c = character.d = character.e = true;
        character.c_parameter = 5.0f;
        c.set_character_options(character);
        WorldOptions world;
        world.f = true;
        world.g = 0x22;
        world.h = 0.5f;
        c.set_world_options(world);
        return {};
    });
    // Returns the service's own result, so a failed teleport fails the action. The other service
    // actions report success once their call is made.
    action(mod, "teleport", [](ModContext& c, EntityRef) -> ErrorOr<void> { return c.teleport_player(100, 200, 300); });
    action(mod, "focus", [](ModContext& c, EntityRef) -> ErrorOr<void> {
        FocusRecord record;
        // b is a reference, so the loop writes into the record itself. Every byte gets the same
        // nonzero value, which leaves none unset and makes the record easy to recognise.
        for (u8& b : record.bytes) b = 0x7A;
        c.hold_streaming_focus(record, 1000);
        return {};
    });
    action(mod, "model", [](ModContext& c, EntityRef) -> ErrorOr<void> {
        c.track_model_request(kModel, kModelRequest);
        return {};
    });
    action(mod, "follow", [](ModContext& c, EntityRef p) -> ErrorOr<void> {
        c.add_follower(p, kFollowerObject);
        return {};
    });
    action(mod, "aid", [](ModContext& c, EntityRef) -> ErrorOr<void> {
        Optional<EntityRef> vehicle = first_vehicle();
        // Must come before the dereference below, as an empty Optional has no vehicle to pass on.
        if (!vehicle) return Error::nothing_found();
        c.add_spawn_aid(*vehicle, kModel, true);
        return {};
    });
    action(mod, "delayed", [](ModContext& c, EntityRef p) -> ErrorOr<void> {
        c.add_delayed_call(p, 3, 4);
        return {};
    });
    action(mod, "seat", [](ModContext& c, EntityRef p) -> ErrorOr<void> {
        Optional<EntityRef> vehicle = first_vehicle();
        if (!vehicle) return Error::nothing_found();
        // Both references were looked up during this same run, p by the action wrapper and the
        // vehicle just above.
        c.seat_in_vehicle(p, *vehicle, -1);
        return {};
    });
    action(mod, "draw", [](ModContext& c, EntityRef p) -> ErrorOr<void> {
        c.draw_weapon(p, kPistol);
        return {};
    });
}

}  // namespace zarvo
