// The player-service places: invincibility, character and world options,
// teleport, streaming focus, model requests, followers, spawn aids, seating,
// weapon draws and delayed calls. Records behind the places are made the
// first time the framework asks for them and stay as long as the entity.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "game_state.h"
#include "player_service_game.h"

namespace zarvo::sim {

namespace {

// Where the build keeps them, from the rows.
namespace at {
// Offsets in this block are relative to the image base: stubs are placed at them with put_stub,
// and data cells are read and written at them through s.image.
constexpr std::uint32_t damage_factors_get = 0x4EDA820;
constexpr std::uint32_t damage_factor_set = 0x4BE3640;
constexpr std::uint32_t character_record_of = 0x50AB0D0;
constexpr std::uint32_t option_a_first = 0x2EE5150;
constexpr std::uint32_t option_a_second = 0x1DB4130;
constexpr std::uint32_t option_a_record_of = 0x52DA260;
constexpr std::uint32_t option_b_query = 0x1971320;
constexpr std::uint32_t character_flag_set = 0x1267370;
constexpr std::uint32_t option_e_record_of = 0x531DDB0;
// This is a data cell and not a function, so it gets no stub. The same holds for option_g_count,
// option_g_entries, option_g_current, game_paused, streaming_focus and object_registry.
constexpr std::uint32_t option_f_flag = 0x92E0031;
constexpr std::uint32_t option_g_index_of = 0x1CD5210;
constexpr std::uint32_t option_g_count = 0xAB45E80;
constexpr std::uint32_t option_g_entries = 0xAB45EB8;
constexpr std::uint32_t option_g_current = 0xAB461CC;
constexpr std::uint32_t option_g_prepare = 0x2370E20;
constexpr std::uint32_t option_g_apply = 0x2371E60;
constexpr std::uint32_t game_paused = 0x98F8278;
constexpr std::uint32_t option_h_set = 0x3E957B0;
constexpr std::uint32_t load_area_at = 0x446BD00;
constexpr std::uint32_t ground_probe = 0x19AFE80;
constexpr std::uint32_t streaming_focus = 0xAB56F20;
constexpr std::uint32_t model_release = 0x52D56F0;
constexpr std::uint32_t object_registry = 0x999ABD0;
constexpr std::uint32_t object_by_id = 0xC1A850;
// Used as a value and not as a place: add_follower_object writes base + this offset into the first
// word of a target as its type.
constexpr std::uint32_t follower_type = 0x66E0090;
constexpr std::uint32_t vehicle_setup_of = 0x4EB3780;
constexpr std::uint32_t vehicle_record_of = 0x4DB6340;
constexpr std::uint32_t spawn_aid_finish = 0xEE2BF0;
constexpr std::uint32_t aid_teardown_first = 0x52858A0;
constexpr std::uint32_t game_release = 0x4D9C130;
constexpr std::uint32_t aid_teardown_last = 0x5224170;
constexpr std::uint32_t seat_way_of = 0x51DB530;
constexpr std::uint32_t seat_first_way = 0x50E1860;
constexpr std::uint32_t seat_second_way = 0x14E2040;
constexpr std::uint32_t seat_character = 0x4C03280;
constexpr std::uint32_t inventory_find = 0x1AEEB20;
constexpr std::uint32_t weapon_state_of = 0x4F3A1D0;
constexpr std::uint32_t draw_prepare = 0x4AA44C0;
constexpr std::uint32_t equip_owner_of = 0x50E1520;
constexpr std::uint32_t equip_request = 0x532B80;
constexpr std::uint32_t set_current_weapon = 0x4AA3160;
constexpr std::uint32_t condition_command = 0x3E89020;
constexpr std::uint32_t follow_up_command = 0x3E82A30;
}  // namespace at

// Byte offset of the first protection value. The values lie 12 bytes apart, so index 2 is at 0xE4
// + 24 = 0xFC and the last, index 18, at 0x1BC.
constexpr std::size_t kValuesAt = 0xE4;
constexpr int kValues = 19;
// Some places are given record + 0x190 in place of the record itself; by_inventory_base compares
// against this sum, and slot offsets count from it.
constexpr std::size_t kInventoryBase = 0x190;
// Byte offset into the characters' function table, which makes it entry 47 of 8 bytes each.
constexpr std::size_t kSetPositionEntry = 0x178;
// Bit in the byte at 0x6A0 of a vehicle record. While it is set the vehicle counts as not ready.
constexpr std::uint8_t kSetupPending = 4;

// What the places keep for one character, stored under the entity's address. The handle tells
// whether the address still belongs to the same entity. The pointers lead into the game's heap, so
// resetting this struct drops them without freeing anything.
struct CharacterRecords {
    std::uint32_t handle = 0;
    std::uint8_t* damage = nullptr;
    std::uint8_t* values = nullptr;
    // The index the next damage_factor_set call has to carry. It runs from 0 to 18 and then starts
    // again at 0.
    int next_index = 0;
    std::uint8_t* record = nullptr;  // character_record_of
    bool record_dropped = false;
    std::uint8_t* option_a = nullptr;
    // Call counts of the two option A places. A second call is in order only while a_second is
    // below a_first.
    int a_first = 0, a_second = 0;
    bool flag540 = false;
    std::uint8_t* option_e = nullptr;
    std::map<std::uint32_t, std::uint8_t*> items;  // granted weapons
    std::uint8_t* weapon_state = nullptr;
    std::uint8_t* equip_owner = nullptr;
    // Makes seat_way_of answer non-null, which decides which of the two seating ways is the right
    // one to use.
    bool first_way = false;
    // The last offer made for this character: whether it was accepted, and for which vehicle and
    // seat. offer_seat writes all three and seat_character checks them and uses up the yes.
    bool way_said_yes = false;
    std::uint64_t way_vehicle = 0;
    std::int32_t way_seat = 0;
};

// The vehicle counterpart of CharacterRecords, with the same handle check for reused addresses.
// The setup pointer is handed out only once the pending bit in the record is clear.
struct VehicleRecords {
    std::uint32_t handle = 0;
    std::uint8_t* setup = nullptr;
    std::uint8_t* record = nullptr;
};

// The parts hung on one finished aid and how far its teardown has come. All four flags must be
// true before aids_torn_down counts it.
struct Aid {
    std::uint8_t* held = nullptr;
    std::uint8_t* part = nullptr;
    std::uint8_t* tail = nullptr;
    bool first_done = false, held_released = false, part_done = false, tail_released = false;
};

// Everything the places remember for one installed game. install_service_places replaces the whole
// object, so counts, lists and records from an earlier game do not carry over.
struct ServiceState {
    std::map<std::uint64_t, CharacterRecords> characters;
    std::map<std::uint64_t, VehicleRecords> vehicles;
    bool fail_protection = false;
    int protection_writes = 0;
    int option_b_sets = 0;
    std::vector<std::uint32_t> option_g_ids;
    // Set by option_g_prepare and cleared by the next option_g_apply, so one prepare covers one
    // apply.
    bool option_g_prepared = false;
    int option_g_applies = 0;
    std::vector<float> option_h_calls;
    std::optional<float> ground;
    // Together with `loaded`, the position of the latest load_area_at call. ground_probe measures
    // its own position against it.
    bool area_loaded = false;
    float loaded[3] = {};
    int area_loads = 0, ground_probes = 0, position_sets = 0;
    std::uint8_t* character_table = nullptr;
    // Requests handed out and not yet released. As a set it holds an id once, so handing out the
    // same id twice still allows a single release.
    std::set<std::uint16_t> outstanding_models;
    std::vector<std::uint16_t> released_models;
    std::uint8_t* registry = nullptr;
    std::map<std::uint32_t, std::uint8_t*> objects;  // follower objects by id
    std::map<std::uint64_t, Aid> aids;  // by aid object
    int aids_finished = 0;
    bool refuse_seating = false;
    int seatings = 0;
    bool accept_equip = true;
    int draw_prepares = 0;
    std::vector<std::uint32_t> equipped, set_weapons;
    std::map<std::pair<std::uint64_t, std::uint64_t>, bool> conditions;
    // Answer and arguments of the latest condition_command call. follow_up_command must match them
    // and then clears the yes.
    bool condition_said_yes = false;
    std::uint64_t yes_a = 0, yes_b = 0;
    int condition_asks = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> follow_ups;
};

// Null until install_service_places has run. services() dereferences it without a check, so the
// stubs and the handle's methods need the installation first.
ServiceState* g_services = nullptr;

ServiceState& services() { return *g_services; }

std::uint64_t address_of(void const* p) { return reinterpret_cast<std::uint64_t>(p); }

// Holds the game's mutex just for the append. Recording does not stop the caller; each place
// decides for itself whether to go on after a violation.
void violation(GameState& s, char const* place, std::string const& what) {
    std::lock_guard lock(s.mutex);
    s.violations.push_back(std::string(place) + ": " + what);
}

// Common end of the four lookups below: a missing entity and one of the other kind both give a
// violation and null. Callers therefore only test for null and need not report again. Kind 0 is a
// character, kind 1 a vehicle.
SimEntity* entity_of_kind(GameState& s, char const* place, SimEntity* found, std::uint8_t kind, std::string const& asked) {
    if (found == nullptr || found->entity.kind != kind) {
        violation(s, place, "asked for " + asked + ", which is no live " + (kind == 0 ? "character" : "vehicle"));
        return nullptr;
    }
    return found;
}

SimEntity* character_by_id(GameState& s, char const* place, std::uint32_t id) {
    return entity_of_kind(s, place, s.entity_with_id(id), 0, "the identifier " + hex(id));
}
SimEntity* character_at(GameState& s, char const* place, std::uint64_t address) {
    return entity_of_kind(s, place, s.entity_at(address), 0, hex(address));
}
SimEntity* vehicle_by_id(GameState& s, char const* place, std::uint32_t id) {
    return entity_of_kind(s, place, s.entity_with_id(id), 1, "the identifier " + hex(id));
}
SimEntity* vehicle_at(GameState& s, char const* place, std::uint64_t address) {
    return entity_of_kind(s, place, s.entity_at(address), 1, hex(address));
}

// The records of a character, made on first use; a reused slot starts over.
CharacterRecords& records_of(GameState& s, Entity const& e) {
    // operator[] makes an empty entry for a new address. References into a std::map stay valid
    // when other entries are added, so callers may hold this one while records for another
    // character are made.
    CharacterRecords& r = services().characters[e.address];
    // A null damage pointer means the entry is new. A different handle means another entity now
    // lives at this address, and it must not inherit flags, weapons or counts from the earlier
    // one.
    if (r.damage != nullptr && r.handle == e.handle) return r;
    r = CharacterRecords{};
    r.handle = e.handle;
    r.damage = s.heap.allocate(0x118);
    // Room for the 0xE4 bytes in front and 19 steps of 12 bytes: 228 + 228 = 456 bytes.
    r.values = s.heap.allocate(kValuesAt + 12 * kValues);
    // The values are reached in two steps: damage_factors_get answers the damage record, and the
    // pointer at its 0x110 leads to them.
    put<std::uint64_t>(r.damage, 0x110, address_of(r.values));
    for (int i = 0; i < kValues; ++i) put<float>(r.values, kValuesAt + 12 * i, 1.0f);
    r.record = s.heap.allocate(0x400);
    std::uint8_t* inventory = s.heap.allocate(0x70);
    // The inventory hangs at 0x10 of the record, with a word of 1 at its 0x60 and a pointer to
    // sixteen 8-byte places at its 0x68.
    put<std::uint64_t>(r.record, 0x10, address_of(inventory));
    put<std::uint32_t>(inventory, 0x60, 1);
    put<std::uint64_t>(inventory, 0x68, address_of(s.heap.allocate(16 * 8)));
    // These seven words start at 0x0F and are the kind slot_word reads back. The highest, 0x250,
    // lands at 0x190 + 0x250 = 0x3E0, still inside the 0x400 bytes of the record.
    for (std::uint32_t offset : {0x244u, 0x238u, 0x234u, 0x240u, 0x23Cu, 0x250u, 0x24Cu})
        put<std::uint32_t>(r.record, kInventoryBase + offset, 0x0F);
    r.option_a = s.heap.allocate(0x15D8);
    r.option_e = s.heap.allocate(0x650);
    r.weapon_state = s.heap.allocate(0x1458);
    r.equip_owner = s.heap.allocate(0x20);
    return r;
}

VehicleRecords& records_of_vehicle(GameState& s, Entity const& e) {
    VehicleRecords& r = services().vehicles[e.address];
    // The same test as for characters: an entry is kept only while it is filled and its handle
    // still matches.
    if (r.record != nullptr && r.handle == e.handle) return r;
    r = VehicleRecords{};
    r.handle = e.handle;
    r.setup = s.heap.allocate(0x10);
    r.record = s.heap.allocate(0x6A8);
    // A vehicle begins as not ready, with the byte at 4 | 1 = 5. set_vehicle_ready clears only the
    // pending bit and leaves 1.
    put<std::uint8_t>(r.record, 0x6A0, kSetupPending | 0x01);
    return r;
}

// Reads the record and not a separate flag, so the stubs here and whoever reads the byte at 0x6A0
// through vehicle_record_of see the same state.
bool vehicle_is_ready(VehicleRecords const& r) { return (get<std::uint8_t>(r.record, 0x6A0) & kSetupPending) == 0; }

// --- invincibility ---------------------------------------------------------------

std::uint64_t SIM_WINAPI damage_factors_get(std::uint32_t id) {
    GameState& s = state();
    SimEntity* c = character_by_id(s, "character_damage_factors_get", id);
    // The identifier is checked before the failure switch, so a wrong one is still recorded while
    // reads are made to fail.
    if (c == nullptr || services().fail_protection) return 0;
    return address_of(records_of(s, c->entity).damage);
}

// Takes one value per call and expects the indices in rising order, 0 to 18, as a full pass over
// the set. Values are stored at once and not at the end of a pass.
void SIM_WINAPI damage_factor_set(std::uint64_t address, std::uint32_t index, float value) {
    GameState& s = state();
    char const* place = "character_damage_factor_set";
    SimEntity* c = character_at(s, place, address);
    if (c == nullptr) return;
    CharacterRecords& r = records_of(s, c->entity);
    // An index out of range is dropped before it touches the values, the expected index or the
    // write count.
    if (index >= std::uint32_t(kValues)) {
        violation(s, place, "index " + std::to_string(index));
        return;
    }
    // An index out of turn is reported but its value is still stored, and the expectation follows
    // what came. If 5 arrives where 3 was due there is one violation, and 6 is due next.
    if (int(index) != r.next_index)
        violation(s, place, "index " + std::to_string(index) + " where " + std::to_string(r.next_index) + " was due");
    r.next_index = (int(index) + 1) % kValues;
    put<float>(r.values, kValuesAt + 12 * index, value);
    ++services().protection_writes;
}

// --- character options -----------------------------------------------------------

std::uint64_t SIM_WINAPI character_record_of(std::uint32_t id) {
    GameState& s = state();
    SimEntity* c = character_by_id(s, "character_record_of", id);
    if (c == nullptr) return 0;
    CharacterRecords& r = records_of(s, c->entity);
    // A dropped record is only hidden from this lookup. Its memory and contents stay, and clearing
    // the flag brings the same address back.
    return r.record_dropped ? 0 : address_of(r.record);
}

// The character whose character_record_of record + 0x190 this is.
CharacterRecords* by_inventory_base(GameState& s, char const* place, std::uint64_t base) {
    // Only characters whose records already exist can match, which holds for a base taken from
    // character_record_of. Entries whose entity is gone are passed over, so a stale base ends in
    // the violation.
    for (auto& [address, r] : services().characters)
        if (address_of(r.record) + kInventoryBase == base && s.entity_at(address) != nullptr) return &r;
    violation(s, place, hex(base) + " is no character record + 0x190");
    return nullptr;
}

void SIM_WINAPI option_a_first(std::uint64_t base, bool on) {
    GameState& s = state();
    CharacterRecords* r = by_inventory_base(s, "option_a_first", base);
    if (!on) violation(s, "option_a_first", "not asked with true");
    // The call is counted even when it was asked with false; the violation is what tells the two
    // apart.
    if (r != nullptr) ++r->a_first;
}

void SIM_WINAPI option_a_second(std::uint64_t base, bool on) {
    GameState& s = state();
    CharacterRecords* r = by_inventory_base(s, "option_a_second", base);
    if (!on) violation(s, "option_a_second", "not asked with true");
    if (r == nullptr) return;
    // Compares counts, so each second call needs its own first call. After one first call, one
    // second call passes (0 < 1) and another is reported (1 >= 1).
    if (r->a_second >= r->a_first) violation(s, "option_a_second", "called before option_a_first");
    ++r->a_second;
}

std::uint64_t SIM_WINAPI option_a_record_of(std::uint64_t address) {
    GameState& s = state();
    SimEntity* c = character_at(s, "option_a_record_of", address);
    return c == nullptr ? 0 : address_of(records_of(s, c->entity).option_a);
}

bool SIM_WINAPI option_b_query(std::uint64_t address) {
    GameState& s = state();
    SimEntity* c = character_at(s, "option_b_query", address);
    // Answers the flag that character_flag_set turns on, so a caller that asks first can tell
    // whether the set is still needed.
    return c != nullptr && records_of(s, c->entity).flag540;
}

void SIM_WINAPI character_flag_set(std::uint64_t address, std::uint32_t flag, bool value) {
    GameState& s = state();
    char const* place = "character_flag_set";
    SimEntity* c = character_at(s, place, address);
    // The arguments are checked before the character, so a bad flag number or value is recorded
    // even when the address is no live character.
    if (flag != 540 || !value) violation(s, place, "flag " + std::to_string(flag) + " set to " + (value ? "true" : "false"));
    if (c == nullptr) return;
    CharacterRecords& r = records_of(s, c->entity);
    // Setting is expected only after option_b_query has answered false. A repeated set is reported
    // and still counted in option_b_sets.
    if (r.flag540) violation(s, place, "set while the query answers true");
    r.flag540 = true;
    ++services().option_b_sets;
}

std::uint64_t SIM_WINAPI option_e_record_of(std::uint32_t id) {
    GameState& s = state();
    SimEntity* c = character_by_id(s, "option_e_record_of", id);
    return c == nullptr ? 0 : address_of(records_of(s, c->entity).option_e);
}

// --- world options ---------------------------------------------------------------

void publish_option_g(GameState& s, std::uint32_t count) {
    ServiceState& v = services();
    // Each entry takes 56 bytes. An empty list publishes a null pointer, which option_g_apply
    // refuses whatever the index.
    std::uint8_t* entries = v.option_g_ids.empty() ? nullptr : s.heap.allocate(56 * v.option_g_ids.size());
    // The reported count is written as given and may differ from the number of entries allocated
    // above.
    s.image.write(at::option_g_count, count);
    s.image.write(at::option_g_entries, address_of(entries));
}

std::int32_t SIM_WINAPI option_g_index_of(std::uint32_t id) {
    // Looks through the list from the front, so an identifier listed twice gives its lower index.
    // One that is not listed gives -1 and no violation.
    auto const& ids = services().option_g_ids;
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == id) return std::int32_t(i);
    return -1;
}

void SIM_WINAPI option_g_prepare(bool on) {
    if (!on) violation(state(), "option_g_prepare", "not asked with true");
    services().option_g_prepared = true;
}

void SIM_WINAPI option_g_apply(std::uint32_t index, std::uint32_t zero) {
    GameState& s = state();
    ServiceState& v = services();
    char const* place = "option_g_apply";
    // The prepared mark is cleared right after this check, so an apply that fails further down
    // uses it up too and the next one needs a new prepare.
    if (!v.option_g_prepared) violation(s, place, "applied without option_g_prepare");
    v.option_g_prepared = false;
    if (zero != 0) violation(s, place, "second argument " + std::to_string(zero));
    std::uint32_t count = s.image.read<std::uint32_t>(at::option_g_count);
    // The smallest of the reported count, 512 and the real list length is the limit. With three
    // identifiers and a reported count of 5 it is 3, so index 2 is accepted and index 3 refused.
    std::uint32_t valid = std::min(std::min(count, 512u), std::uint32_t(v.option_g_ids.size()));
    if (s.image.read<std::uint64_t>(at::option_g_entries) == 0 || index >= valid) {
        violation(s, place, "index " + std::to_string(index) + " is no valid entry");
        return;
    }
    // Only an accepted index reaches the current-entry cell. After a refusal the cell keeps its
    // former value and the apply is not counted.
    s.image.write(at::option_g_current, std::int32_t(index));
    ++v.option_g_applies;
}

void SIM_WINAPI option_h_set(float parameter) {
    GameState& s = state();
    if (s.image.read<std::uint8_t>(at::game_paused) != 0) violation(s, "option_h_set", "called while paused");
    // Written as a negated range test so that a NaN, for which both comparisons are false, is
    // reported as well. Both ends, 0.05 and 1.0, are allowed.
    if (!(parameter >= 0.05f && parameter <= 1.0f)) violation(s, "option_h_set", "parameter " + std::to_string(parameter));
    // The parameter is logged even after a violation, so option_h_calls shows what arrived and not
    // just what was accepted.
    services().option_h_calls.push_back(parameter);
}

// --- teleport --------------------------------------------------------------------

void SIM_WINAPI load_area_at(float const* position) {
    GameState& s = state();
    ServiceState& v = services();
    if (position == nullptr) return violation(s, "load_area_at", "no position");
    // A position is four 4-byte words here. The last is compared as an integer, so it must be zero
    // in every bit; a float -0.0 would be reported.
    if (get<std::uint32_t>(reinterpret_cast<std::uint8_t const*>(position), 12) != 0)
        violation(s, "load_area_at", "the word after z is not 0");
    v.area_loaded = true;
    // Kept for ground_probe, which accepts only a position derived from this one. A later load
    // replaces it.
    std::copy(position, position + 3, v.loaded);
    ++v.area_loads;
}

bool SIM_WINAPI ground_probe(float const* position, float* ground, std::uint8_t const* scratch) {
    GameState& s = state();
    ServiceState& v = services();
    char const* place = "ground_probe";
    // Counted before the pointer checks, so a probe that is turned away still shows in
    // ground_probes.
    ++v.ground_probes;
    if (position == nullptr || ground == nullptr || scratch == nullptr) {
        violation(s, place, "a null pointer");
        return false;
    }
    // The caller must clear the out-value beforehand, because a probe that finds nothing leaves it
    // untouched.
    if (*ground != 0.0f) violation(s, place, "the out-value was not set to 0.0");
    for (int i = 0; i < 16; ++i)
        if (scratch[i] != 0) violation(s, place, "the 16 bytes were not zeroed");
    // The comparison is exact: after a load at z = 30 the probe must come from z = 80 with the
    // same x and y. A caller has to add 50 to the very floats it passed to load_area_at.
    if (!v.area_loaded || position[0] != v.loaded[0] || position[1] != v.loaded[1] ||
        position[2] != v.loaded[2] + 50.0f)
        violation(s, place, "not probed from 50 above the area just loaded");
    // Without a ground height the probe answers false, so a caller can repeat load and probe until
    // the scenario gives one through set_ground.
    if (!v.ground) return false;
    *ground = *v.ground;
    return true;
}

// Reached through the function table of a character and not through a stub in the image;
// install_service_places puts its address at kSetPositionEntry.
void SIM_WINAPI set_position(std::uint64_t address, float const* position, bool a, bool b, bool c) {
    GameState& s = state();
    char const* place = "set_position";
    SimEntity* character = character_at(s, place, address);
    // Flag errors are recorded before the null checks, and with a live character and a position
    // the move is still made.
    if (!a || !b || !c) violation(s, place, "the three flags are not all true");
    if (character == nullptr || position == nullptr) return;
    if (get<std::uint32_t>(reinterpret_cast<std::uint8_t const*>(position), 12) != 0)
        violation(s, place, "the word after z is not 0");
    ++services().position_sets;
    // Hands the move to the running SimulatedGame, so the character's new place is kept there and
    // not in the service state.
    SimulatedGame::current().set_position(character->entity, position[0], position[1], position[2]);
}

// --- model requests and followers --------------------------------------------------

void SIM_WINAPI model_release(std::uint16_t const* id) {
    GameState& s = state();
    ServiceState& v = services();
    // erase gives the number of ids removed. Zero means the request was not handed out or was
    // released before, so a double release is caught here. The null test comes first because the
    // id is read through the pointer.
    if (id == nullptr || v.outstanding_models.erase(*id) == 0) {
        violation(s, "model_release", id == nullptr ? "no request id" : "request " + std::to_string(*id) + " is not outstanding");
        return;
    }
    v.released_models.push_back(*id);
}

std::uint64_t SIM_WINAPI object_by_id(std::uint64_t registry, std::uint32_t id) {
    GameState& s = state();
    ServiceState& v = services();
    // A wrong registry or an id of 0 is reported, but the lookup goes on and answers from the same
    // object list.
    if (registry != address_of(v.registry)) violation(s, "object_by_id", hex(registry) + " is not the registry");
    if (id == 0) violation(s, "object_by_id", "asked for id 0");
    auto found = v.objects.find(id);
    // An unknown id is an ordinary answer of null with no violation, since a caller may ask for an
    // object that does not exist yet.
    return found == v.objects.end() ? 0 : address_of(found->second);
}

// --- spawn aids and seating ------------------------------------------------------

std::uint64_t SIM_WINAPI vehicle_setup_of(std::uint32_t id) {
    GameState& s = state();
    SimEntity* vehicle = vehicle_by_id(s, "vehicle_ready", id);
    if (vehicle == nullptr) return 0;
    VehicleRecords& r = records_of_vehicle(s, vehicle->entity);
    // Readiness is told by the pointer itself: null while the pending bit is set, the setup record
    // afterwards.
    return vehicle_is_ready(r) ? address_of(r.setup) : 0;
}

std::uint64_t SIM_WINAPI vehicle_record_of(std::uint32_t id) {
    GameState& s = state();
    SimEntity* vehicle = vehicle_by_id(s, "vehicle_record_of", id);
    // Unlike vehicle_setup_of this answers for a vehicle that is not ready too, so the flags at
    // 0x6A0 can be read at any stage.
    return vehicle == nullptr ? 0 : address_of(records_of_vehicle(s, vehicle->entity).record);
}

void SIM_WINAPI spawn_aid_finish(std::uint64_t vehicle_address, std::uint64_t aid) {
    GameState& s = state();
    ServiceState& v = services();
    char const* place = "spawn_aid_finish";
    SimEntity* vehicle = vehicle_at(s, place, vehicle_address);
    // Finishing too early is reported, but the parts are still hung on the aid below, so its
    // teardown can be followed as usual.
    if (vehicle != nullptr && !vehicle_is_ready(records_of_vehicle(s, vehicle->entity)))
        violation(s, place, "the vehicle is not set up yet");
    // Finished aids stay in the map after their teardown, because aids_torn_down counts them
    // there. An address found in it is therefore refused.
    if (aid == 0 || v.aids.count(aid) != 0) {
        violation(s, place, "aid object " + hex(aid) + " is null or finished already");
        return;
    }
    // The game hangs its parts on the aid; the teardown gives them back.
    Aid& parts = v.aids[aid];
    // The aid is the caller's memory and is written to directly. The offsets used here and in
    // aid_teardown_first need it to span at least 0x358 bytes.
    auto* object = reinterpret_cast<std::uint8_t*>(aid);
    parts.held = s.heap.allocate(0x20);
    parts.part = s.heap.allocate(0x20);
    parts.tail = s.heap.allocate(0x20);
    // Three pointers go into the aid, and the ones at 0x148 and 0xD0 have a word of 1 beside them,
    // at 0x140 and 0xCC. held and tail go back through game_release, while part goes back through
    // aid_teardown_last.
    put<std::uint64_t>(object, 0x148, address_of(parts.held));
    put<std::uint32_t>(object, 0x140, 1);
    put<std::uint64_t>(object, 0x130, address_of(parts.part));
    put<std::uint64_t>(object, 0xD0, address_of(parts.tail));
    put<std::uint32_t>(object, 0xCC, 1);
    ++v.aids_finished;
}

void SIM_WINAPI aid_teardown_first(std::uint64_t part) {
    GameState& s = state();
    // The place is given the aid's inner part at 0x280, so an argument of 0x1280 belongs to the
    // aid at 0x1000.
    std::uint64_t aid = part - 0x280;
    // Read from the caller's memory before the aid is looked up, so the 8 bytes at 0x350 must be
    // readable even for an aid that was not finished here.
    if (get<std::uint64_t>(reinterpret_cast<std::uint8_t const*>(aid), 0x350) != 0x16)
        violation(s, "aid_teardown", "0x52858A0 called before 0x16 was written at 0x350");
    auto found = services().aids.find(aid);
    if (found == services().aids.end()) {
        violation(s, "aid_teardown", "0x52858A0 called for " + hex(aid) + ", an aid the game never finished");
        return;
    }
    found->second.first_done = true;
}

void SIM_WINAPI aid_teardown_last(std::uint64_t part) {
    if (part == 0) {
        violation(state(), "aid_teardown", "0x5224170 called with a null part");
        return;
    }
    // Finds the aid by the pointer once stored at its 0x130. A part already done no longer
    // matches, so a second call for it falls through to the violation at the end.
    for (auto& [aid, parts] : services().aids)
        if (address_of(parts.part) == part && !parts.part_done) {
            auto const* object = reinterpret_cast<std::uint8_t const*>(aid);
            // Before this call the word at 0x140, the word at 0x144 and the pointer at 0x148 must
            // be 0, and the 8 bytes at 0x158 must read 0x10. The part counts as done even when
            // they do not.
            if (get<std::uint32_t>(object, 0x140) != 0 || get<std::uint64_t>(object, 0x148) != 0 ||
                get<std::uint64_t>(object, 0x158) != 0x10 || get<std::uint32_t>(object, 0x144) != 0)
                violation(state(), "aid_teardown", "0x5224170 called before the fields at 0x140 to 0x158 were reset");
            parts.part_done = true;
            return;
        }
    violation(state(), "aid_teardown", hex(part) + " is no aid's part at 0x130");
}

void SIM_WINAPI game_release_place(std::uint64_t object) {
    // Anything but a held or tail part that is still unreleased is reported, including a second
    // release of the same one.
    if (!release_service_object(object)) violation(state(), "aid_teardown", hex(object) + " is nothing the game handed out");
}

std::uint64_t SIM_WINAPI seat_way_of(std::uint32_t id) {
    GameState& s = state();
    SimEntity* c = character_by_id(s, "seat_way_of", id);
    // Non-null means the first way is on offer. The address is that of the equip owner record,
    // which the seating places here do not read.
    return c != nullptr && records_of(s, c->entity).first_way ? address_of(records_of(s, c->entity).equip_owner) : 0;
}

// Shared by both seating ways. It stores the offer so that seat_character can check that it seats
// the character exactly as agreed.
bool offer_seat(GameState& s, char const* place, SimEntity* character, std::uint64_t vehicle_address, std::int32_t seat) {
    SimEntity* vehicle = vehicle_at(s, place, vehicle_address);
    if (character == nullptr || vehicle == nullptr) return false;
    CharacterRecords& r = records_of(s, character->entity);
    // A refusal also overwrites an earlier yes, so seat_character cannot rely on an older offer
    // once a newer one was turned down.
    r.way_said_yes = !services().refuse_seating;
    r.way_vehicle = vehicle_address;
    r.way_seat = seat;
    return r.way_said_yes;
}

bool SIM_WINAPI seat_first_way(std::uint64_t vehicle, std::int32_t seat) {
    GameState& s = state();
    // The first way has no character argument, so it speaks for the player. Without a live player
    // the call is reported and offer_seat answers false.
    SimEntity* player = s.entity_at(s.player);
    if (player == nullptr || !records_of(s, player->entity).first_way)
        violation(s, "seat_first_way", "used while seat_way_of answers null");
    return offer_seat(s, "seat_first_way", player, vehicle, seat);
}

bool SIM_WINAPI seat_second_way(std::uint64_t character, std::uint64_t vehicle, std::int32_t seat) {
    GameState& s = state();
    SimEntity* c = character_at(s, "seat_second_way", character);
    // The two ways exclude each other: while seat_way_of answers non-null for this character, the
    // first one has to be used.
    if (c != nullptr && records_of(s, c->entity).first_way)
        violation(s, "seat_second_way", "used while seat_way_of offers the first way");
    return offer_seat(s, "seat_second_way", c, vehicle, seat);
}

void SIM_WINAPI seat_character(std::uint64_t character, std::uint64_t vehicle_address, std::uint64_t zero, std::int32_t seat) {
    GameState& s = state();
    char const* place = "seat_character";
    SimEntity* c = character_at(s, place, character);
    SimEntity* vehicle = vehicle_at(s, place, vehicle_address);
    if (zero != 0) violation(s, place, "third argument " + hex(zero));
    if (c == nullptr || vehicle == nullptr) return;
    CharacterRecords& r = records_of(s, c->entity);
    // The yes holds for one vehicle and one seat. If seat 0 was offered and seat 1 is asked for
    // here, nobody is seated and the offer for seat 0 stays open.
    if (!r.way_said_yes || r.way_vehicle != vehicle_address || r.way_seat != seat) {
        violation(s, place, "no way answered true for this vehicle and seat");
        return;
    }
    // The yes is spent with the seating, so seating the character again needs a new answer from
    // one of the two ways.
    r.way_said_yes = false;
    ++services().seatings;
    SimulatedGame::current().put_in_vehicle(c->entity, vehicle->entity, seat);
}

// --- weapon draws ----------------------------------------------------------------

std::uint64_t SIM_WINAPI inventory_find(std::uint64_t base, std::uint32_t const* weapon, std::int32_t* out) {
    GameState& s = state();
    char const* place = "inventory_find";
    CharacterRecords* r = by_inventory_base(s, place, base);
    if (weapon == nullptr || out == nullptr) {
        violation(s, place, "a null pointer");
        return 0;
    }
    // -1 stands for not found. The place writes the out-value only on a hit, so the caller's -1
    // has to be there before the call.
    if (*out != -1) violation(s, place, "the out-value was not set to -1");
    if (r == nullptr) return 0;
    // The index written on a hit is the position in the map, which is ordered by weapon. With 5
    // and 9 granted, 9 has index 1; granting 3 later moves it to 2.
    auto found = r->items.find(*weapon);
    if (found == r->items.end()) return 0;
    *out = std::int32_t(std::distance(r->items.begin(), found));
    return address_of(found->second);
}

std::uint64_t SIM_WINAPI weapon_state_of(std::uint32_t id) {
    GameState& s = state();
    SimEntity* c = character_by_id(s, "weapon_state_of", id);
    return c == nullptr ? 0 : address_of(records_of(s, c->entity).weapon_state);
}

void SIM_WINAPI draw_prepare(std::uint64_t const* reference, std::uint32_t one) {
    GameState& s = state();
    char const* place = "draw_prepare";
    if (one != 1) violation(s, place, "second argument " + std::to_string(one));
    if (reference == nullptr) return violation(s, place, "no script reference");
    // Resolves the script reference to a character, as kind 0 asks. Nothing is counted when that
    // gives null.
    SimEntity* c = referenced(s, Place::ScriptReferenceOf, reference, 0);
    if (c == nullptr) return;
    // The bit is the one set_weapon_busy turns on. A draw prepared while it is set is reported but
    // still counted.
    if (get<std::uint8_t>(records_of(s, c->entity).weapon_state, 0x1454) & 0x20)
        violation(s, place, "called while the weapon state's bit 0x20 is set");
    ++services().draw_prepares;
}

std::uint64_t SIM_WINAPI equip_owner_of(std::uint32_t id) {
    GameState& s = state();
    SimEntity* c = character_by_id(s, "equip_owner_of", id);
    return c == nullptr ? 0 : address_of(records_of(s, c->entity).equip_owner);
}

// The character a granted item belongs to, and its weapon.
std::pair<SimEntity*, std::uint32_t> item_owner(GameState& s, std::uint64_t item) {
    // Walks through the items of all characters and compares addresses. The entity may be null if
    // the owner is gone, and equip_request treats that like an item that was not granted.
    for (auto& [address, r] : services().characters)
        for (auto& [weapon, record] : r.items)
            if (address_of(record) == item) return {s.entity_at(address), weapon};
    return {nullptr, 0};
}

// Shared end of both ways to change a weapon, the equip request and the direct set, so both leave
// the entity in the same state.
void take_weapon(SimEntity* character, std::uint32_t weapon) {
    character->weapon = weapon;
    character->armed = true;
}

bool SIM_WINAPI equip_request(std::uint64_t owner_part, std::uint64_t item_weapon, std::uint64_t zero,
                              std::uint8_t const* request) {
    GameState& s = state();
    char const* place = "equip_request";
    // The caller passes a pointer to the item's 16 identifying bytes at 0x20, and the subtraction
    // leads back to the item's start, under which it is stored.
    auto [character, weapon] = item_owner(s, item_weapon - 0x20);
    if (character == nullptr) {
        violation(s, place, hex(item_weapon) + " is no granted item + 0x20");
        return false;
    }
    CharacterRecords& r = records_of(s, character->entity);
    // The owner is passed as its record + 0x10, so the bare address from equip_owner_of is
    // reported. The check does not stop the request.
    if (owner_part != address_of(r.equip_owner) + 0x10) violation(s, place, "not the owner record + 0x10");
    if (zero != 0) violation(s, place, "third argument " + hex(zero));
    if (request == nullptr) return false;
    // The first word of the request depends on bit 0x10 of the byte at 0x49 in the weapon state: 1
    // when it is set, 2 when it is clear.
    std::uint32_t hands = (get<std::uint8_t>(r.weapon_state, 0x49) & 0x10) ? 1 : 2;
    // The request is 48 bytes: the word above, a word of 3, then zeros apart from a 1 in bytes 13
    // and 14. The loop below starts at byte 8 because the two words are covered here.
    if (get<std::uint32_t>(request, 0) != hands || get<std::uint32_t>(request, 4) != 3 || request[13] != 1 ||
        request[14] != 1)
        violation(s, place, "the request's words or bytes 13 and 14 are wrong");
    for (int i = 8; i < 48; ++i)
        if (i != 13 && i != 14 && request[i] != 0) violation(s, place, "request byte " + std::to_string(i) + " is not 0");
    // Refusal comes after the checks, so a badly filled request is recorded even when equips are
    // set to be refused.
    if (!services().accept_equip) return false;
    take_weapon(character, weapon);
    services().equipped.push_back(weapon);
    return true;
}

void SIM_WINAPI set_current_weapon(std::uint64_t address, std::uint32_t const* words, std::uint64_t a,
                                   std::uint64_t b, bool c, bool d, std::uint64_t e) {
    GameState& s = state();
    char const* place = "set_current_weapon";
    SimEntity* character = character_at(s, place, address);
    if (a != 0 || b != 0 || c || !d || e != 0) violation(s, place, "the arguments after the weapon are not 0, 0, false, true, 0");
    if (character == nullptr || words == nullptr) return;
    // The weapon is named by its item's 16 bytes as four words, with the high half of each 8 bytes
    // first. An item holding 0x0000000700A50001 at 0x20 needs words[0] = 7 and words[1] =
    // 0x00A50001.
    for (auto& [weapon, item] : records_of(s, character->entity).items) {
        std::uint64_t first = get<std::uint64_t>(item, 0x20), second = get<std::uint64_t>(item, 0x28);
        if (words[0] == std::uint32_t(first >> 32) && words[1] == std::uint32_t(first) &&
            words[2] == std::uint32_t(second >> 32) && words[3] == std::uint32_t(second)) {
            // accept_equip has no say here: a direct set works even while equip requests are
            // refused.
            take_weapon(character, weapon);
            services().set_weapons.push_back(weapon);
            return;
        }
    }
    violation(s, place, "the 16 bytes name no granted weapon (high half first)");
}

// --- delayed calls ---------------------------------------------------------------

std::uint64_t const* checked_call(GameState& s, char const* place, CallRecord* record, std::uint32_t arguments) {
    // Common check for the two command places. Null tells the caller to return without writing a
    // result, so the slots are read only when the record has the expected shape.
    if (record == nullptr || record->arguments == nullptr || record->results == nullptr) {
        violation(s, place, "no call record or slots");
        return nullptr;
    }
    // The argument count must match exactly, 2 for the condition and 5 for the follow-up, and both
    // commands need one result slot.
    if (record->argument_count != arguments || record->result_count != 1) {
        violation(s, place, std::to_string(record->argument_count) + " argument slots and result count " +
                                std::to_string(record->result_count));
        return nullptr;
    }
    return record->arguments;
}

void SIM_WINAPI condition_command(CallRecord* record) {
    GameState& s = state();
    ServiceState& v = services();
    std::uint64_t const* args = checked_call(s, "condition_command", record, 2);
    if (args == nullptr) return;
    ++v.condition_asks;
    // The order of the pair matters: a condition set for (1, 2) does not hold for (2, 1). A pair
    // that was not set counts as not holding.
    auto found = v.conditions.find({args[0], args[1]});
    bool holds = found != v.conditions.end() && found->second;
    // Each ask replaces the one before. After a yes for (1, 2) and a no for (3, 4), a follow-up
    // for (1, 2) is reported.
    v.condition_said_yes = holds;
    v.yes_a = args[0];
    v.yes_b = args[1];
    record->results[0] = holds ? 1 : 0;
}

void SIM_WINAPI follow_up_command(CallRecord* record) {
    GameState& s = state();
    ServiceState& v = services();
    char const* place = "follow_up_command";
    std::uint64_t const* args = checked_call(s, place, record, 5);
    if (args == nullptr) return;
    // The reference is read from the first argument slots. If it does not resolve, the command
    // ends here: nothing is logged and the earlier yes stays usable.
    if (referenced(s, Place::ScriptReferenceOf, args, 0) == nullptr) return;
    // Slots 2 and 3 must repeat the two condition arguments, so a follow-up is in order only
    // straight after a yes for that same pair.
    if (!v.condition_said_yes || args[2] != v.yes_a || args[3] != v.yes_b)
        violation(s, place, "made without condition_command answering yes for the same arguments");
    if (args[4] != 0) violation(s, place, "last argument " + hex(args[4]));
    // One yes covers one follow-up. Repeating the follow-up without asking again is reported,
    // though it is still logged below.
    v.condition_said_yes = false;
    v.follow_ups.push_back({args[2], args[3]});
}

template <typename F>
void stub(GameState& s, std::uint32_t offset, F* function) {
    s.image.put_stub(offset, reinterpret_cast<void const*>(function));
}

}  // namespace

// Gives back a held or tail part of an aid and answers whether the object was one. Each assignment
// in the return statements sets the mark and yields true, so a part is accepted once and the next
// try gives false.
bool release_service_object(std::uint64_t object) {
    // This function has external linkage and may be called before any installation, so it tests
    // the pointer instead of going through services().
    if (g_services == nullptr) return false;
    for (auto& [aid, parts] : g_services->aids) {
        if (address_of(parts.held) == object && !parts.held_released) return parts.held_released = true;
        if (address_of(parts.tail) == object && !parts.tail_released) return parts.tail_released = true;
    }
    return false;
}

// Sets up the service places in a game: fresh state, stubs, function table and starting values.
// The heap and image of s must be usable already, and g_services must be set before
// publish_option_g, which reads the state.
void install_service_places(GameState& s) {
    // The static owner keeps the state alive between installations. The next installation destroys
    // the old object, so no reference into it may be kept past that point.
    static std::unique_ptr<ServiceState> owned;
    owned = std::make_unique<ServiceState>();
    g_services = owned.get();
    ServiceState& v = *g_services;
    stub(s, at::damage_factors_get, &damage_factors_get);
    stub(s, at::damage_factor_set, &damage_factor_set);
    stub(s, at::character_record_of, &character_record_of);
    stub(s, at::option_a_first, &option_a_first);
    stub(s, at::option_a_second, &option_a_second);
    stub(s, at::option_a_record_of, &option_a_record_of);
    stub(s, at::option_b_query, &option_b_query);
    stub(s, at::character_flag_set, &character_flag_set);
    stub(s, at::option_e_record_of, &option_e_record_of);
    stub(s, at::option_g_index_of, &option_g_index_of);
    stub(s, at::option_g_prepare, &option_g_prepare);
    stub(s, at::option_g_apply, &option_g_apply);
    stub(s, at::option_h_set, &option_h_set);
    stub(s, at::load_area_at, &load_area_at);
    stub(s, at::ground_probe, &ground_probe);
    stub(s, at::model_release, &model_release);
    stub(s, at::object_by_id, &object_by_id);
    stub(s, at::vehicle_setup_of, &vehicle_setup_of);
    stub(s, at::vehicle_record_of, &vehicle_record_of);
    stub(s, at::spawn_aid_finish, &spawn_aid_finish);
    stub(s, at::aid_teardown_first, &aid_teardown_first);
    stub(s, at::game_release, &game_release_place);
    stub(s, at::aid_teardown_last, &aid_teardown_last);
    stub(s, at::seat_way_of, &seat_way_of);
    stub(s, at::seat_first_way, &seat_first_way);
    stub(s, at::seat_second_way, &seat_second_way);
    stub(s, at::seat_character, &seat_character);
    stub(s, at::inventory_find, &inventory_find);
    stub(s, at::weapon_state_of, &weapon_state_of);
    stub(s, at::draw_prepare, &draw_prepare);
    stub(s, at::equip_owner_of, &equip_owner_of);
    stub(s, at::equip_request, &equip_request);
    stub(s, at::set_current_weapon, &set_current_weapon);
    stub(s, at::condition_command, &condition_command);
    stub(s, at::follow_up_command, &follow_up_command);
    // Every character's function table leads to the set-position call.
    v.character_table = s.heap.allocate(kSetPositionEntry + 8);
    // Only this entry of the table is filled, so set-position is the only call through the table
    // that is provided for here.
    put<std::uint64_t>(v.character_table, kSetPositionEntry, address_of(reinterpret_cast<void const*>(&set_position)));
    s.character_table = address_of(v.character_table);
    v.registry = s.heap.allocate(0x40);
    // The cell holds the address of the registry, and object_by_id expects exactly this address as
    // its first argument.
    s.image.write(at::object_registry, address_of(v.registry));
    // -1 means that no entry is current, the same value option_g_index_of gives for an unknown
    // identifier.
    s.image.write(at::option_g_current, std::int32_t(-1));
    s.image.write(at::option_f_flag, std::uint8_t(0));
    s.image.write(at::game_paused, std::uint8_t(0));
    s.image.write(at::streaming_focus, std::array<std::uint8_t, 48>{});
    // Starts with a count of 0 and a null entry pointer, so an apply is refused until
    // set_option_g_list provides a list.
    publish_option_g(s, 0);
}

// --- the scenario ----------------------------------------------------------------

PlayerServiceGame::PlayerServiceGame(SimulatedGame& game) : game_(game) {}

float PlayerServiceGame::protection(Entity const& c, int index) const {
    // The index is not checked and must be 0 to 18. The character's records are made if the
    // framework has not asked for them, in which case the answer is 1.0.
    return get<float>(records_of(state(), c).values, kValuesAt + 12 * index);
}
void PlayerServiceGame::set_protection(Entity const& c, int index, float value) {
    // Writes the value directly, so it neither counts as a protection write nor moves the index
    // that damage_factor_set expects next.
    put<float>(records_of(state(), c).values, kValuesAt + 12 * index, value);
}
void PlayerServiceGame::fail_protection_read(bool failing) { services().fail_protection = failing; }
int PlayerServiceGame::protection_writes() const { return services().protection_writes; }

void PlayerServiceGame::drop_character_record(Entity const& c, bool dropped) { records_of(state(), c).record_dropped = dropped; }
std::uint32_t PlayerServiceGame::slot_word(Entity const& c, std::uint32_t offset) const {
    // The offset counts from record + 0x190, as it does for the framework: 0x244 reads the word at
    // 0x3D4 of the record.
    return get<std::uint32_t>(records_of(state(), c).record, kInventoryBase + offset);
}
void PlayerServiceGame::set_slot_word(Entity const& c, std::uint32_t offset, std::uint32_t value) {
    put<std::uint32_t>(records_of(state(), c).record, kInventoryBase + offset, value);
}
OptionAState PlayerServiceGame::option_a(Entity const& c) const {
    CharacterRecords& r = records_of(state(), c);
    // The counts come from the two places, but the flag is bit 8 of the byte at 0x15D5 in the
    // record itself, which no place here sets.
    return {r.a_first, r.a_second, (get<std::uint8_t>(r.option_a, 0x15D5) & 8) != 0};
}
bool PlayerServiceGame::option_b_flag(Entity const& c) const { return records_of(state(), c).flag540; }
int PlayerServiceGame::option_b_sets() const { return services().option_b_sets; }
float PlayerServiceGame::option_c_value(Entity const& c) const {
    (void)records_of(state(), c);
    // vehicle_of's first place answers the character's player lookup record.
    auto* lookup = reinterpret_cast<std::uint8_t*>(state().entity_at(c.address)->player_lookup);
    // Read from the lookup record of the entity and not from the service records. The entity must
    // still be live, since entity_at is used without a null check.
    return get<float>(lookup, 0x1C0);
}
std::array<std::uint8_t, 0x20> PlayerServiceGame::option_e_bytes(Entity const& c) const {
    std::array<std::uint8_t, 0x20> bytes;
    std::memcpy(bytes.data(), records_of(state(), c).option_e + 0x5A8, bytes.size());
    return bytes;
}
std::uint8_t PlayerServiceGame::option_e_flags(Entity const& c) const { return records_of(state(), c).option_e[0x648]; }
void PlayerServiceGame::set_option_e_flags(Entity const& c, std::uint8_t value) { records_of(state(), c).option_e[0x648] = value; }
void PlayerServiceGame::set_option_e_bytes(Entity const& c, std::uint8_t value) {
    std::memset(records_of(state(), c).option_e + 0x5A8, value, 0x20);
}

std::uint8_t PlayerServiceGame::option_f_byte() const { return state().image.read<std::uint8_t>(at::option_f_flag); }
void PlayerServiceGame::set_option_f_byte(std::uint8_t value) { state().image.write(at::option_f_flag, value); }
void PlayerServiceGame::set_option_g_list(std::vector<std::uint32_t> const& ids, std::uint32_t count) {
    services().option_g_ids = ids;
    // Publishes again on each change, so the entry pointer in the image fits the new list. The
    // current index is left as it was, even if the new list is shorter.
    publish_option_g(state(), count);
}
// Changes the cell without prepare or apply, so option_g_applies keeps counting only what came
// through the place.
void PlayerServiceGame::set_option_g_current(std::int32_t index) { state().image.write(at::option_g_current, index); }
std::int32_t PlayerServiceGame::option_g_current() const { return state().image.read<std::int32_t>(at::option_g_current); }
int PlayerServiceGame::option_g_applies() const { return services().option_g_applies; }
void PlayerServiceGame::set_paused(bool paused) { state().image.write(at::game_paused, std::uint8_t(paused ? 1 : 0)); }
std::vector<float> PlayerServiceGame::option_h_calls() const { return services().option_h_calls; }

void PlayerServiceGame::set_ground(std::optional<float> height) { services().ground = height; }
int PlayerServiceGame::area_loads() const { return services().area_loads; }
int PlayerServiceGame::ground_probes() const { return services().ground_probes; }
int PlayerServiceGame::position_sets() const { return services().position_sets; }

std::array<std::uint8_t, 48> PlayerServiceGame::focus() const {
    return state().image.read<std::array<std::uint8_t, 48>>(at::streaming_focus);
}
void PlayerServiceGame::set_focus(std::array<std::uint8_t, 48> const& record) { state().image.write(at::streaming_focus, record); }

void PlayerServiceGame::hand_out_model_request(std::uint16_t id) { services().outstanding_models.insert(id); }
std::vector<std::uint16_t> PlayerServiceGame::released_models() const { return services().released_models; }

void PlayerServiceGame::add_follower_object(std::uint32_t id, bool right_type) {
    GameState& s = state();
    std::uint8_t* object = s.heap.allocate(0xB8);
    std::uint8_t* target = s.heap.allocate(0x20);
    put<std::uint64_t>(object, 0xB0, address_of(target));
    // A right target carries base + follower_type in its first word. A wrong one is 0x40 further
    // on, which a comparison of type words has to notice.
    put<std::uint64_t>(target, 0, game_.base() + at::follower_type + (right_type ? 0 : 0x40));
    // x starts at -1 and the tail word at 0xFFFFFFFF, so a later write of other values can be told
    // from an untouched target.
    put<float>(target, 0x10, -1.0f);
    put<std::uint32_t>(target, 0x1C, 0xFFFFFFFF);
    // Adding the same id again replaces the object in the lookup, and follower then reads the new
    // one.
    services().objects[id] = object;
}
Follow PlayerServiceGame::follower(std::uint32_t id) const {
    // Goes through the object's pointer at 0xB0, the same way add_follower_object laid it out. An
    // id that was not added makes at() throw.
    std::uint8_t* target = reinterpret_cast<std::uint8_t*>(get<std::uint64_t>(services().objects.at(id), 0xB0));
    return {get<float>(target, 0x10), get<float>(target, 0x14), get<float>(target, 0x18), get<std::uint32_t>(target, 0x1C)};
}

void PlayerServiceGame::set_vehicle_ready(Entity const& vehicle, bool ready) {
    std::uint8_t* record = records_of_vehicle(state(), vehicle).record;
    std::uint8_t flags = get<std::uint8_t>(record, 0x6A0);
    // Changes only the pending bit: 5 becomes 1 when ready and 5 again when not, and other bits
    // written to the byte in between are kept.
    put<std::uint8_t>(record, 0x6A0, ready ? flags & ~kSetupPending : flags | kSetupPending);
}
int PlayerServiceGame::aids_finished() const { return services().aids_finished; }
int PlayerServiceGame::aids_torn_down() const {
    int n = 0;
    // The four marks may come in any order. An aid with even one of them missing adds 0 to the
    // count.
    for (auto const& [aid, parts] : services().aids)
        n += parts.first_done && parts.held_released && parts.part_done && parts.tail_released;
    return n;
}
void PlayerServiceGame::set_seat_task(Entity const& character, std::int32_t task) {
    // Written into the character's own record, which is kept by the game state and not by the
    // service records.
    put<std::int32_t>(state().known(character).own_record, 0x910, task);
}
void PlayerServiceGame::set_first_seat_way(Entity const& character, bool available) {
    records_of(state(), character).first_way = available;
}
void PlayerServiceGame::refuse_seating(bool refusing) { services().refuse_seating = refusing; }
int PlayerServiceGame::seatings() const { return services().seatings; }

void PlayerServiceGame::grant_weapon(Entity const& character, std::uint32_t weapon) {
    GameState& s = state();
    std::uint8_t* item = s.heap.allocate(0x30);
    // The weapon goes into the high half at 0x20 and the low half at 0x28. These are the 16 bytes
    // set_current_weapon compares, and including the weapon in both keeps items of different
    // weapons distinct.
    put<std::uint64_t>(item, 0x20, (std::uint64_t(weapon) << 32) | 0x00A5'0001);
    put<std::uint64_t>(item, 0x28, 0x5EED'0000'0000'0000ULL | weapon);
    // Granting a weapon again stores a new item in place of the old one, so a pointer to the
    // earlier item is no longer recognised by equip_request.
    records_of(s, character).items[weapon] = item;
}
void PlayerServiceGame::set_weapon_busy(Entity const& character, bool busy) {
    std::uint8_t* record = records_of(state(), character).weapon_state;
    // Touches only bit 0x20 of the byte, the one draw_prepare tests, and leaves the other bits as
    // they are.
    record[0x1454] = busy ? (record[0x1454] | 0x20) : (record[0x1454] & ~0x20);
}
void PlayerServiceGame::accept_equip(bool accepting) { services().accept_equip = accepting; }
int PlayerServiceGame::draw_prepares() const { return services().draw_prepares; }
std::vector<std::uint32_t> PlayerServiceGame::equipped() const { return services().equipped; }
std::vector<std::uint32_t> PlayerServiceGame::set_current_weapons() const { return services().set_weapons; }

// Setting a pair again overwrites its answer. Passing false has the same effect on
// condition_command as not setting the pair.
void PlayerServiceGame::set_condition(std::uint64_t a, std::uint64_t b, bool holds) { services().conditions[{a, b}] = holds; }
int PlayerServiceGame::condition_asks() const { return services().condition_asks; }
std::vector<std::pair<std::uint64_t, std::uint64_t>> PlayerServiceGame::follow_ups() const { return services().follow_ups; }

}  // namespace zarvo::sim
