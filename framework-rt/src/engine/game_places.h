// The game places of the one build the framework knows (image time stamp
// 0x6AF783D4): offsets from game_base, named as the framework uses them, and
// the field offsets inside the records they lead to. Plain constants: nothing
// is searched for at run time.
#pragma once

#include "support/string_view.h"

namespace zarvo {

// Read or written at game_base + offset.
struct DataPlace {
    StringView name;
    u32 offset;
};
// Called at game_base + offset with the Windows x64 convention.
struct FunctionPlace {
    StringView name;
    u32 offset;
};
// A script-command handler, called with a command call record.
struct CommandPlace {
    StringView name;
    u32 offset;
};

inline constexpr usize kEntityKinds = 5;

namespace places {

inline constexpr DataPlace player_character{"player_character", 0xAB56E38};
// Indexed by entity kind; each cell holds a pointer to a pool header.
inline constexpr DataPlace entity_pools[kEntityKinds] = {
    {"entity_pools", 0xABB6918}, {"entity_pools", 0xABBE8C8}, {"entity_pools", 0xABBE2E8},
    {"entity_pools", 0xA9EC938}, {"entity_pools", 0xA4B9C40},
};
inline constexpr DataPlace key_state{"key_state", 0x9AB17E8};  // two 256-byte halves
inline constexpr DataPlace key_state_serial{"key_state_serial", 0x9AB1AE8};
inline constexpr DataPlace notification_feed{"notification_feed", 0x78AEF28};
inline constexpr DataPlace waypoint{"waypoint", 0x74FC268};

inline constexpr FunctionPlace player_record_of{"player_record_of", 0xD01E10};
inline constexpr FunctionPlace script_reference_of{"script_reference_of", 0x2A6520};
inline constexpr FunctionPlace post_notification{"post_notification", 0x225CA60};
// 0: the character's player record lookup, 1: the vehicle lookup by id,
// 2: the character's own record lookup.
inline constexpr FunctionPlace vehicle_of[3] = {
    {"vehicle_of", 0x4DA6540},
    {"vehicle_of", 0xBC0170},
    {"vehicle_of", 0x4DD7540},
};
inline constexpr FunctionPlace entity_from_result{"entity_from_result", 0x350170};

inline constexpr CommandPlace disable_control{"disable_control", 0x4BC94F0};
inline constexpr CommandPlace death_state{"death_state", 0x4BCCC30};
inline constexpr CommandPlace seat_capacity{"seat_capacity", 0x4A84370};
inline constexpr CommandPlace seat_occupant{"seat_occupant", 0x4A85110};
inline constexpr CommandPlace current_weapon{"current_weapon", 0x4A82950};
inline constexpr CommandPlace is_armed{"is_armed", 0x4A89230};
inline constexpr CommandPlace interior_of{"interior_of", 0x3E85E00};

// The game's movie store. The store object and the handle base and full
// flag inside it are read in place; the root and the loader through their
// pointers.
inline constexpr DataPlace movie_store_root{"movie_store_root", 0x999ABA0};  // pointer
inline constexpr DataPlace movie_store{"movie_store", 0xAB42F70};            // the store object
inline constexpr DataPlace movie_handle_base{"movie_handle_base", 0xAB42F78};  // i32
inline constexpr DataPlace movie_store_full{"movie_store_full", 0xAB42FC8};    // i32, -2 when full
inline constexpr DataPlace movie_loader{"movie_loader", 0xAB43028};            // pointer
// Function tables that tell the store object and a movie's root object.
inline constexpr DataPlace movie_store_table{"movie_store_table", 0x65689A0};
inline constexpr DataPlace movie_root_table{"movie_root_table", 0x663E450};

inline constexpr FunctionPlace scene_lookup{"scene_lookup", 0x5A35620};
inline constexpr FunctionPlace movie_file_describe{"movie_file_describe", 0x14E7EB0};
inline constexpr FunctionPlace movie_load{"movie_load", 0x5A99D30};
inline constexpr FunctionPlace movie_name_key{"movie_name_key", 0x4FC1290};
inline constexpr FunctionPlace movie_slot_reserve{"movie_slot_reserve", 0x198D1D0};
inline constexpr FunctionPlace movie_slot_entry{"movie_slot_entry", 0x3B530};
inline constexpr FunctionPlace game_allocate{"game_allocate", 0x4F97130};
inline constexpr FunctionPlace movie_instance_construct{"movie_instance_construct", 0x59D520};
inline constexpr FunctionPlace scene_init{"scene_init", 0x1CBFCD0};
inline constexpr FunctionPlace scene_attach{"scene_attach", 0x59CAB0};
inline constexpr FunctionPlace scene_add{"scene_add", 0x1B17990};
inline constexpr FunctionPlace scene_remove{"scene_remove", 0x4042C90};
inline constexpr FunctionPlace on_screen_init{"on_screen_init", 0x19C36E0};
inline constexpr FunctionPlace on_screen_show{"on_screen_show", 0x102D7C0};
inline constexpr FunctionPlace on_screen_destroy{"on_screen_destroy", 0x4D9C130};
inline constexpr FunctionPlace store_lock{"store_lock", 0x4B40};
inline constexpr FunctionPlace store_unlock{"store_unlock", 0x4D9DAB0};
inline constexpr FunctionPlace value_release{"value_release", 0xEAEC00};

}  // namespace places

// Offsets inside the records the places lead to.
namespace fields {

// Character record (and the position and identifier of every entity kind).
inline constexpr u32 model_info = 0x20;        // pointer; its u64 at model_identity
inline constexpr u32 model_identity = 0x60;
inline constexpr u32 cell_offset_x = 0x70;     // f32 within the map cell
inline constexpr u32 cell_offset_y = 0x74;
inline constexpr u32 position_z = 0x78;        // f32
inline constexpr u32 map_cell_x = 0x7C;        // i16
inline constexpr u32 map_cell_y = 0x7E;
inline constexpr u32 entity_id = 0x9C;         // u32, first argument of most function places
inline constexpr float kMapCellSize = 32.0f;

// Pool header.
inline constexpr u32 pool_slots = 0x00;        // address of slot 0
inline constexpr u32 pool_slot_size = 0x08;    // u32
inline constexpr u32 pool_slot_count = 0x0C;   // u32
inline constexpr u32 pool_states = 0x28;       // pointer to one u32 state word per slot
inline constexpr u32 pool_in_use_mask = 0x30;  // u32
inline constexpr u32 kMaxPoolSlots = 0x20000;
inline constexpr u32 kHandleStateBits = 0x07FE0000;

// Player record.
inline constexpr u32 wanted_level = 0x5F2C;  // i32

// vehicle_of, first route: the record from vehicle_of[0] leads to a seat
// record whose flag says the character sits in a vehicle with that id.
inline constexpr u32 seat_record = 0x1080;
inline constexpr u32 seat_record_flags = 0xB4;
inline constexpr u8 seat_record_in_vehicle = 1 << 1;
inline constexpr u32 seat_record_vehicle_id = 0xF8;
// Second route: the record from vehicle_of[2].
inline constexpr u32 character_flags = 0x10;
inline constexpr u8 character_in_vehicle = 1 << 5;
inline constexpr u32 character_vehicle = 0x898;  // u64, low 4 bits are not part of the address

// Waypoint record.
inline constexpr u32 waypoint_marker = 0x08;  // u64
inline constexpr u32 waypoint_route = 0x2E;   // byte
inline constexpr u32 waypoint_x = 0x14;       // f32
inline constexpr u32 waypoint_y = 0x18;

// Movie store root.
inline constexpr u32 store_root_free_lookup = 0xA8;  // what scene_lookup answers for a free identifier
inline constexpr u32 store_root_view_count = 0x1C;   // u32
inline constexpr u32 store_root_views = 0x20;        // pointer to the view pointers
inline constexpr u32 kMaxStoreViews = 256;
inline constexpr u32 store_root_scene_context = 0x13F8;  // u64, scene_init's second argument
inline constexpr u32 store_root_lock = 0x1420;
// Views: a record with the size in f32.
inline constexpr u32 view_record = 0x1328;
inline constexpr u32 view_width = 0xA0;
inline constexpr u32 view_height = 0xA4;
// Movie loader.
inline constexpr u32 loader_context = 0x08;  // pointer, movie_load's first argument
inline constexpr u32 loader_mode = 0x18;     // u32, its second
// Movie store object: its function table's slot give-back entry, and where
// a slot entry keeps the loaded movie.
inline constexpr u32 store_give_back_slot = 0xE8;
inline constexpr u32 slot_entry_movie = 0x08;
inline constexpr u32 kHandleSlotBits = 0x3FFFFF;
inline constexpr u32 kHandleTag = 0x50000000;
// Movie instance and the objects behind it.
inline constexpr u32 kMovieInstanceSize = 4352;
inline constexpr u32 instance_movie_view = 0xC0;  // pointer
inline constexpr u32 instance_state = 0xD0;       // u32, 1 once loaded
inline constexpr u32 movie_view_root = 0x18;      // pointer to the root object
inline constexpr u32 root_call_slot = 0x1C8;      // slot 57 of the root object's table
// Scene object.
inline constexpr u32 kSceneObjectSize = 4944;
inline constexpr u32 scene_mode = 0x1324;  // u32, 10
// On-screen object.
inline constexpr u32 kOnScreenSize = 208;
inline constexpr u32 on_screen_scale = 0x58;     // f32, 2.0
inline constexpr u32 on_screen_instance = 0x78;  // pointer
inline constexpr u32 on_screen_link = 0x80;      // u64, 0
inline constexpr u32 on_screen_mode = 0xC8;      // u32, 2
inline constexpr u32 on_screen_flags = 0xCD;     // three bytes, 0

}  // namespace fields

}  // namespace zarvo
