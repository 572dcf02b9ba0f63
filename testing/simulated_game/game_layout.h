// Where build 0x6AF783D4 keeps what the simulated game stands in for. Kept
// apart from the framework's own table on purpose: a wrong offset there then
// reads or calls nothing here, and the test that needs it fails.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zarvo::sim {

inline constexpr std::uint32_t kGameBuild = 0x6AF783D4;
// Above the highest offset any place uses.
inline constexpr std::uint64_t kImageSize = 0xAC00000;

namespace offsets {
// Data.
inline constexpr std::uint32_t player_character = 0xAB56E38;
inline constexpr std::uint32_t entity_pools[5] = {0xABB6918, 0xABBE8C8, 0xABBE2E8, 0xA9EC938, 0xA4B9C40};
inline constexpr std::uint32_t key_state = 0x9AB17E8;
inline constexpr std::uint32_t key_state_serial = 0x9AB1AE8;
inline constexpr std::uint32_t notification_feed = 0x78AEF28;
inline constexpr std::uint32_t waypoint = 0x74FC268;
// Functions.
inline constexpr std::uint32_t player_record_of = 0xD01E10;
inline constexpr std::uint32_t script_reference_of = 0x2A6520;
inline constexpr std::uint32_t post_notification = 0x225CA60;
inline constexpr std::uint32_t vehicle_of_player_record = 0x4DA6540;
inline constexpr std::uint32_t vehicle_by_id = 0xBC0170;
inline constexpr std::uint32_t vehicle_of_character_record = 0x4DD7540;
inline constexpr std::uint32_t entity_from_result = 0x350170;
// Commands.
inline constexpr std::uint32_t disable_control = 0x4BC94F0;
inline constexpr std::uint32_t death_state = 0x4BCCC30;
inline constexpr std::uint32_t seat_capacity = 0x4A84370;
inline constexpr std::uint32_t seat_occupant = 0x4A85110;
inline constexpr std::uint32_t current_weapon = 0x4A82950;
inline constexpr std::uint32_t is_armed = 0x4A89230;
inline constexpr std::uint32_t interior_of = 0x3E85E00;
}  // namespace offsets

// The game's import cells, in the order of the host's game table.
struct ImportCell {
    char const* function;
    std::uint32_t offset;
};
inline constexpr ImportCell kImportCells[12] = {
    {"GetFileAttributesW", 0x6793950}, {"CreateDirectoryW", 0x67938F8}, {"DeleteFileW", 0x6793908},
    {"MoveFileExW", 0x6793D88},        {"FindFirstFileW", 0x6793920},   {"FindNextFileW", 0x6793928},
    {"FindClose", 0x6793918},          {"VirtualAlloc", 0x6793A68},     {"VirtualQueryEx", 0x6793A78},
    {"GetCurrentProcess", 0x67934A8},  {"LoadLibraryExW", 0x6793540},   {"LoadLibraryExA", 0x6793538},
};

// Character record (position and identifier are the same for every kind).
namespace character {
inline constexpr std::size_t model_info = 0x20;  // -> model information, u64 identity at 0x60
inline constexpr std::size_t model_identity = 0x60;
inline constexpr std::size_t cell_offset_x = 0x70;
inline constexpr std::size_t cell_offset_y = 0x74;
inline constexpr std::size_t z = 0x78;
inline constexpr std::size_t cell_x = 0x7C;
inline constexpr std::size_t cell_y = 0x7E;
inline constexpr std::size_t id = 0x9C;
}  // namespace character

struct PoolHeader {
    std::uint64_t slots;
    std::uint32_t slot_size;
    std::uint32_t count;
    std::uint8_t unused[0x18];
    std::uint64_t states;
    std::uint32_t in_use_mask;
    std::uint32_t unused2;
};
static_assert(offsetof(PoolHeader, slot_size) == 0x08);
static_assert(offsetof(PoolHeader, count) == 0x0C);
static_assert(offsetof(PoolHeader, states) == 0x28);
static_assert(offsetof(PoolHeader, in_use_mask) == 0x30);

inline constexpr std::uint32_t kHandleBits = 0x07FE0000;
inline constexpr std::size_t wanted_level = 0x5F2C;  // in the player record

// The records behind the vehicle_of places.
namespace vehicle_route {
inline constexpr std::size_t seat_record = 0x1080;  // in the player-record lookup's answer
inline constexpr std::size_t seat_flags = 0xB4;     // bit 1: in a vehicle
inline constexpr std::size_t seat_vehicle_id = 0xF8;
inline constexpr std::size_t character_flags = 0x10;  // bit 5: in a vehicle
inline constexpr std::size_t character_vehicle = 0x898;
}  // namespace vehicle_route

namespace waypoint_record {
inline constexpr std::size_t marker = 0x08;
inline constexpr std::size_t route = 0x2E;
inline constexpr std::size_t x = 0x14;
inline constexpr std::size_t y = 0x18;
}  // namespace waypoint_record

// What a script-command handler gets.
struct CallRecord {
    std::uint64_t* arguments;
    std::uint64_t* results;
    std::uint32_t argument_count;
    std::uint32_t result_count;
};
static_assert(sizeof(CallRecord) == 24);

}  // namespace zarvo::sim
