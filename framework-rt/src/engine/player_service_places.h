// The places of the player services, beside the general ones of
// game_places.h: same build, same rules for offsets and pointers.
#pragma once

#include "engine/game_places.h"

namespace zarvo {

namespace places {

// Invincibility.
inline constexpr FunctionPlace character_damage_factors_get{"character_damage_factors_get", 0x4EDA820};
inline constexpr FunctionPlace character_damage_factor_set{"character_damage_factor_set", 0x4BE3640};
// Options A, D and the weapon draws.
inline constexpr FunctionPlace character_record_of{"character_record_of", 0x50AB0D0};
inline constexpr FunctionPlace option_a_first{"option_a_first", 0x2EE5150};
inline constexpr FunctionPlace option_a_second{"option_a_second", 0x1DB4130};
inline constexpr FunctionPlace option_a_record_of{"option_a_record_of", 0x52DA260};
inline constexpr FunctionPlace option_b_query{"option_b_query", 0x1971320};
inline constexpr FunctionPlace character_flag_set{"character_flag_set", 0x1267370};
inline constexpr FunctionPlace option_e_record_of{"option_e_record_of", 0x531DDB0};
// World options.
inline constexpr DataPlace option_f_flag{"option_f_flag", 0x92E0031};  // byte
inline constexpr FunctionPlace option_g_index_of{"option_g_index_of", 0x1CD5210};
inline constexpr DataPlace option_g_count{"option_g_count", 0xAB45E80};      // u32
inline constexpr DataPlace option_g_entries{"option_g_entries", 0xAB45EB8};  // pointer, 56 bytes an entry
inline constexpr DataPlace option_g_current{"option_g_current", 0xAB461CC};  // i32
inline constexpr FunctionPlace option_g_prepare{"option_g_prepare", 0x2370E20};
inline constexpr FunctionPlace option_g_apply{"option_g_apply", 0x2371E60};
inline constexpr DataPlace game_paused{"game_paused", 0x98F8278};  // byte
inline constexpr FunctionPlace option_h_set{"option_h_set", 0x3E957B0};
// Teleport.
inline constexpr FunctionPlace load_area_at{"load_area_at", 0x446BD00};
inline constexpr FunctionPlace ground_probe{"ground_probe", 0x19AFE80};
// Streaming focus: 48 bytes kept in place.
inline constexpr DataPlace streaming_focus{"streaming_focus", 0xAB56F20};
// Model requests.
inline constexpr FunctionPlace model_release{"model_release", 0x52D56F0};
// Followers.
inline constexpr DataPlace object_registry{"object_registry", 0x999ABD0};  // pointer
inline constexpr FunctionPlace object_by_id{"object_by_id", 0xC1A850};
inline constexpr DataPlace follower_type{"follower_type", 0x66E0090};  // what a target's first u64 holds
// Spawn aids and seating.
inline constexpr FunctionPlace vehicle_setup_of{"vehicle_ready", 0x4EB3780};
inline constexpr FunctionPlace vehicle_record_of{"vehicle_record_of", 0x4DB6340};
inline constexpr FunctionPlace spawn_aid_finish{"spawn_aid_finish", 0xEE2BF0};
inline constexpr FunctionPlace aid_teardown_first{"aid_teardown", 0x52858A0};
inline constexpr FunctionPlace game_release{"aid_teardown", 0x4D9C130};
inline constexpr FunctionPlace aid_teardown_last{"aid_teardown", 0x5224170};
inline constexpr FunctionPlace seat_way_of{"seat_way_of", 0x51DB530};
inline constexpr FunctionPlace seat_first_way{"seat_first_way", 0x50E1860};
inline constexpr FunctionPlace seat_second_way{"seat_second_way", 0x14E2040};
inline constexpr FunctionPlace seat_character{"seat_character", 0x4C03280};
// Weapon draws.
inline constexpr FunctionPlace inventory_find{"inventory_find", 0x1AEEB20};
inline constexpr FunctionPlace weapon_state_of{"weapon_state_of", 0x4F3A1D0};
inline constexpr FunctionPlace draw_prepare{"draw_prepare", 0x4AA44C0};
inline constexpr FunctionPlace equip_owner_of{"equip_owner_of", 0x50E1520};
inline constexpr FunctionPlace equip_request{"equip_request", 0x532B80};
inline constexpr FunctionPlace set_current_weapon{"set_current_weapon", 0x4AA3160};
// Delayed calls.
inline constexpr CommandPlace condition_command{"condition_command", 0x3E89020};
inline constexpr CommandPlace follow_up_command{"follow_up_command", 0x3E82A30};

}  // namespace places

namespace fields {

// Invincibility: the damage record leads to the protection values.
inline constexpr u32 damage_factors = 0x110;  // pointer
inline constexpr u32 protection_values = 0xE4;
inline constexpr u32 protection_stride = 12;
inline constexpr u32 kProtectionValues = 19;
// The character's function table (the record's first u64) and its
// set-position entry.
inline constexpr u32 set_position_entry = 0x178;
// The character_record_of record: options A and D and the inventory.
inline constexpr u32 character_inventory_base = 0x190;
inline constexpr u32 option_a_byte = 0x15D5;
inline constexpr u8 option_a_bit = 8;
inline constexpr u32 option_c_value = 0x1C0;  // f32 in the first vehicle_of record
inline constexpr u32 slot_limit_checked[3] = {0x244, 0x238, 0x234};
inline constexpr u32 slot_limit_words[7] = {0x244, 0x238, 0x234, 0x240, 0x23C, 0x250, 0x24C};
// Option E's record.
inline constexpr u32 option_e_flags = 0x648;
inline constexpr u32 option_e_first_word = 0x5AC;
inline constexpr u32 option_e_first_byte = 0x5B0;
inline constexpr u32 option_e_second_word = 0x5B4;
inline constexpr u32 option_e_second_byte = 0x5B8;
// Option G's list.
inline constexpr u32 kMaxOptionGEntries = 512;
// Streaming focus.
inline constexpr u32 kFocusRecordSize = 48;
// Follower objects and their targets.
inline constexpr u32 follower_target = 0xB0;  // pointer
inline constexpr u32 target_x = 0x10;
inline constexpr u32 target_y = 0x14;
inline constexpr u32 target_z = 0x18;
inline constexpr u32 target_tail = 0x1C;  // u32, 0
// Vehicles.
inline constexpr u32 vehicle_setup_flags = 0x6A0;
inline constexpr u8 vehicle_setup_pending = 4;
inline constexpr u32 character_seat_task = 0x910;  // i32 in the third vehicle_of record; -1 when free
// Spawn aid objects, which the framework allocates.
inline constexpr u32 kAidObjectSize = 0x360;
inline constexpr u32 aid_state = 0x350;      // u64
inline constexpr u32 aid_first_part = 0x280;
inline constexpr u32 aid_mode = 0x158;       // u64
inline constexpr u32 aid_count = 0x144;      // u32
inline constexpr u32 aid_held = 0x148;       // pointer
inline constexpr u32 aid_held_count = 0x140;  // u32
inline constexpr u32 aid_last_part = 0x130;  // pointer
inline constexpr u32 aid_tail_count = 0xCC;  // u32
inline constexpr u32 aid_tail = 0xD0;        // pointer
// Weapon draws.
inline constexpr u32 character_inventory = 0x10;  // pointer in the character_record_of record
inline constexpr u32 inventory_groups = 0x60;     // u32
inline constexpr u32 inventory_slots = 0x68;      // pointer
inline constexpr u32 kMaxInventoryGroups = 4096;
inline constexpr u32 weapon_state_flags = 0x1454;
inline constexpr u8 weapon_state_busy = 0x20;
inline constexpr u32 weapon_state_hands = 0x49;
inline constexpr u8 weapon_state_two_handed = 0x10;
inline constexpr u32 equip_owner_part = 0x10;
inline constexpr u32 item_weapon = 0x20;  // two u64 at 0x20 and 0x28
inline constexpr u32 kEquipRequestSize = 48;

}  // namespace fields

}  // namespace zarvo
