// The movie store: its data places, the functions behind them and the
// objects the framework creates through them. Each fake checks what it is
// passed against what the store takes, records breaches, then answers from
// the store's state.
#include "movie_store.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "game_state.h"

namespace zarvo::sim {

namespace {

// Where build 0x6AF783D4 keeps the store, apart from the framework's table.
namespace at {
// Offsets from the image base. The first five are data places that publish() and install() write;
// from `lookup` on they are code places where install() puts stubs.
constexpr std::uint32_t store_root = 0x999ABA0;
constexpr std::uint32_t store = 0xAB42F70;
constexpr std::uint32_t loader = 0xAB43028;
constexpr std::uint32_t store_table = 0x65689A0;
constexpr std::uint32_t root_table = 0x663E450;
constexpr std::uint32_t lookup = 0x5A35620;
constexpr std::uint32_t describe = 0x14E7EB0;
constexpr std::uint32_t load = 0x5A99D30;
constexpr std::uint32_t name_key = 0x4FC1290;
constexpr std::uint32_t reserve_slot = 0x198D1D0;
constexpr std::uint32_t slot_entry = 0x3B530;
constexpr std::uint32_t allocate = 0x4F97130;
constexpr std::uint32_t construct_instance = 0x59D520;
constexpr std::uint32_t scene_init = 0x1CBFCD0;
constexpr std::uint32_t attach = 0x59CAB0;
constexpr std::uint32_t add_scene = 0x1B17990;
constexpr std::uint32_t remove_scene = 0x4042C90;
constexpr std::uint32_t on_screen_init = 0x19C36E0;
constexpr std::uint32_t show = 0x102D7C0;
constexpr std::uint32_t on_screen_destroy = 0x4D9C130;
constexpr std::uint32_t lock = 0x4B40;
constexpr std::uint32_t unlock = 0x4D9DAB0;
constexpr std::uint32_t release = 0xEAEC00;
}  // namespace at

// Store object.
constexpr std::size_t kHandleBase = 0x08;
// Lies in the store object itself. install() sets it to kNotFull and set_full_flag changes it; no
// fake reads it, so acting on it is up to the caller.
constexpr std::size_t kFullFlag = 0x58;
constexpr std::size_t kGiveBackEntry = 0xE8;
constexpr std::int32_t kHandleBaseValue = 0x3C00;
constexpr std::int32_t kNotFull = 3;
// Slot values carry a generation above the 22 bits a handle keeps.
constexpr std::uint32_t kSlotGeneration = 7u << 22;
// The part of a slot value that goes into a handle. The first slot is 0x1C00005; its handle is
// 0x3C00 + 5 with the tag added, 0x50003C05.
constexpr std::uint32_t kHandleSlotBits = 0x3FFFFF;
constexpr std::uint32_t kHandleTag = 0x50000000;
constexpr std::size_t kEntrySize = 0x20;
// The caller stores the loaded movie's address here, and construct_instance looks it up among the
// movies that load returned.
constexpr std::size_t kEntryMovie = 0x08;
// Root.
constexpr std::size_t kRootSize = 0x1500;
// lookup answers with an address inside the root: this one for a free identifier, the next one for
// a taken identifier. The caller has to compare addresses, since neither answer is null.
constexpr std::size_t kFreeLookup = 0xA8;
constexpr std::size_t kTakenLookup = 0xB0;
// The root holds a view count and a pointer to an array of view addresses. Each view points to a
// record with the width and height as floats; a view address or a record address may be null.
constexpr std::size_t kViewCount = 0x1C;
constexpr std::size_t kViews = 0x20;
constexpr std::size_t kSceneContext = 0x13F8;
constexpr std::size_t kLock = 0x1420;
constexpr std::size_t kViewSize = 0x1330;
constexpr std::size_t kViewRecord = 0x1328;
constexpr std::size_t kRecordSize = 0xA8;
constexpr std::size_t kWidth = 0xA0;
constexpr std::size_t kHeight = 0xA4;
// Loader.
constexpr std::size_t kLoaderSize = 0x20;
constexpr std::size_t kLoaderContext = 0x08;
constexpr std::size_t kLoaderMode = 0x18;
constexpr std::uint32_t kLoaderModeValue = 0x13;
// Descriptor: what describe writes into it, for load to check.
constexpr std::uint64_t kDescriptorSize = 256;
constexpr std::uint64_t kDescribed = 0x4D454D46494C4531;
// Instance and what hangs off it.
constexpr std::uint64_t kInstanceSize = 4352;
// First step on the way to an instance's root object: the instance points to a view, the view at
// 0x18 to the root object, and that object's first word to a table with root_call at 0x1C8.
constexpr std::size_t kInstanceView = 0xC0;
// 1 means loaded. set_loaded writes it, and both show and root_call record a violation for any
// other value.
constexpr std::size_t kInstanceState = 0xD0;
constexpr std::size_t kViewRoot = 0x18;
constexpr std::size_t kRootCallEntry = 0x1C8;
constexpr std::uint32_t kParameterCount = 13;
// Scene and on-screen objects.
constexpr std::uint64_t kSceneSize = 4944;
// scene_init leaves 3 here, and attach expects the caller to have changed it to 10 in between.
constexpr std::size_t kSceneMode = 0x1324;
constexpr std::uint64_t kOnScreenSize = 208;
constexpr std::size_t kOnScreenScale = 0x58;
constexpr std::size_t kOnScreenInstance = 0x78;
constexpr std::size_t kOnScreenLink = 0x80;
constexpr std::size_t kOnScreenMode = 0xC8;
constexpr std::size_t kOnScreenFlags = 0xCD;
// Value records.
constexpr std::size_t kValueSize = 48;
// A bit in a result's type word. While it is set the record counts as holding something, which
// must go through release before the next root call.
constexpr std::uint32_t kManaged = 0x40;

// A slot that was given back stays in the map with `reserved` false, so its old value is still
// known but gets no entry and can't be given back twice unnoticed.
struct Slot {
    std::uint8_t* entry;
    std::uint32_t key;
    bool reserved;
};

// What the store knows of one constructed instance. The record outlives destruction so that
// scenes() can still report it. Pointers to these records hold only while the store's lock is
// held, because construct_instance appends to the vector and may move them.
struct Instance {
    std::uint64_t address;
    std::uint32_t slot;
    std::string movie;
    float width;
    float height;
    std::uint8_t* view = nullptr;
    std::uint8_t* root_object = nullptr;
    // Stays 0 until attach copies the identifier from the scene.
    std::uint32_t scene_id = 0;
    bool destroyed = false;
    bool on_screen = false;
};

// Made by scene_init with the identifier alone. `instance` is 0 until attach fills it, and
// add_scene turns a scene away while it is.
struct SceneObject {
    std::uint32_t id;
    std::uint64_t instance = 0;
};

// `instance` is filled by show, from the field the caller wrote into the object. An object that
// was initialised but not shown therefore holds no instance back from destruction.
struct OnScreen {
    std::uint64_t instance = 0;
    bool destroyed = false;
};

// The state behind all the fakes. The object's own memory, which the framework reads and writes,
// lies in the game's heap and image; the maps here record what was handed out, so each fake can
// tell a valid argument from a stray one.
struct Store {
    Store(GameState* game, std::uint64_t base) : game(game), base(base) {}

    GameState* game;
    std::uint64_t base;
    // Each fake takes this lock at its start and holds it to the end. It isn't recursive, so
    // helpers called by a fake must not take it again.
    mutable std::mutex mutex;

    std::uint8_t* root = nullptr;
    std::uint8_t* loader = nullptr;
    std::uint8_t* scene_context = nullptr;
    std::uint8_t* instance_table = nullptr;
    bool root_present = true;
    // Counts down with each lookup and removes the published root when it reaches 0. A value of 0
    // from the start means the countdown is off.
    int drop_root_in = 0;
    bool loader_present = true;
    bool wrong_type = false;
    bool load_fails = false;
    bool slots_fail = false;
    bool refusing = false;
    bool root_answer = true;
    std::uint32_t result_type = 2;  // the root functions answer a bool
    // Exact sizes that allocate answers with 0. Instance, scene and on-screen object differ in
    // size (4352, 4944 and 208), so each of the three allocations can be made to fail alone.
    std::set<std::uint64_t> failing_sizes;
    std::map<std::uint32_t, int> taken;  // identifier -> lookups that still read free
    // Lookups made so far for each identifier. The numbers in `taken` are compared with this
    // running count, so both must keep counting from the store's start.
    std::map<std::uint32_t, int> lookup_counts;

    std::map<std::uint64_t, std::uint64_t> allocations;  // address -> size
    // The keys name_key has handed out, which lets reserve_slot reject a number that didn't come
    // from there.
    std::map<std::uint32_t, std::string> keys;
    std::map<std::uint64_t, std::string> movies;  // loaded movie -> name
    // Rises with each reservation and isn't lowered by a give-back, so a stale slot value doesn't
    // come to mean a newer slot.
    std::uint32_t next_slot = 5;
    std::map<std::uint32_t, Slot> slots;
    std::vector<Instance> instances;
    std::map<std::uint64_t, SceneObject> scene_objects;
    std::map<std::uint32_t, std::uint64_t> in_store;  // identifier -> scene object
    std::map<std::uint64_t, OnScreen> on_screen;
    // A count, not a lock that blocks: taking it twice is recorded as a violation and the call
    // returns, where a real wait could hang the test.
    int lock_depth = 0;
    std::vector<std::uint64_t> unreleased;  // result records holding a managed value

    std::vector<RootCall> root_calls;
    std::vector<std::uint32_t> lookups;
    std::vector<StorePlace> log;
    std::uint64_t counts[std::size_t(StorePlace::Count)] = {};

    // Called before the arguments are checked, so calls that breach a rule are counted and logged
    // too.
    void note(StorePlace place) {
        ++counts[std::size_t(place)];
        log.push_back(place);
    }
    // The list belongs to the game and is shared with its other places, so it has the game's own
    // mutex. The order is store lock first, then game lock; code that holds the game's mutex must
    // not call into the store.
    void violation(StorePlace place, std::string const& what) const {
        std::lock_guard lock(game->mutex);
        game->violations.push_back(std::string(store_place_name(place)) + ": " + what);
    }
    // Tells add_scene whether an identifier is gone. It uses >= where lookup, which has just
    // raised the count, uses >. With a limit of 4, the fourth lookup still reads free, but an add
    // right after it is refused, as if another scene had come in between.
    bool taken_now(std::uint32_t id) const {
        auto found = taken.find(id);
        auto looked = lookup_counts.find(id);
        int count = looked == lookup_counts.end() ? 0 : looked->second;
        return in_store.count(id) != 0 || (found != taken.end() && count >= found->second);
    }
    // The size must match exactly; an address inside a block or a block of another size doesn't
    // count.
    bool allocated(std::uint64_t address, std::uint64_t size) const {
        auto found = allocations.find(address);
        return found != allocations.end() && found->second == size;
    }
    Instance* instance_at(std::uint64_t address) {
        for (Instance& instance : instances)
            if (instance.address == address) return &instance;
        return nullptr;
    }
    // The identifier alone isn't enough, because it may have been reused: the scene stored under
    // it must also hold this very instance.
    bool scene_in_store(Instance const& instance) const {
        auto found = in_store.find(instance.scene_id);
        return found != in_store.end() && scene_objects.at(found->second).instance == instance.address;
    }
    std::uint64_t address(std::uint32_t offset) const { return base + offset; }
    std::uint8_t* image(std::uint32_t offset, std::size_t size) const { return game->image.at(offset, size); }

    // Rewrites the three data places from the flags. The objects themselves stay where they are,
    // so a root that was hidden comes back with its contents. For the wrong type, the store's
    // first word points to the root's table in place of its own.
    void publish() {
        game->image.write(at::store_root, root_present ? reinterpret_cast<std::uint64_t>(root) : std::uint64_t(0));
        game->image.write(at::store, wrong_type ? address(at::root_table) : address(at::store_table));
        game->image.write(at::loader, loader_present ? reinterpret_cast<std::uint64_t>(loader) : std::uint64_t(0));
    }
};

// The one live store. The stubs call plain functions with no context argument, so they have to
// find their state through a global.
Store* g_store = nullptr;

// In the order of StorePlace, which indexes it. The assertion below compares the lengths and can't
// notice two names that are swapped.
constexpr char const* kPlaceNames[] = {
    "scene_lookup",   "movie_file_describe", "movie_load",       "movie_name_key",  "movie_slot_reserve",
    "movie_slot_entry", "store_give_back_slot", "game_allocate", "movie_instance_construct",
    "movie_instance_destroy", "scene_init", "scene_attach", "scene_add", "scene_remove", "on_screen_init",
    "on_screen_show", "on_screen_destroy", "store_lock", "store_unlock", "root_call", "value_release",
};
static_assert(sizeof(kPlaceNames) / sizeof(kPlaceNames[0]) == std::size_t(StorePlace::Count));

// Stubs stay in the image after a MovieStore is gone, so a late call still arrives here; it stops
// the test with a message instead of using a null pointer.
Store& store() {
    if (g_store == nullptr) {
        std::fprintf(stderr, "simulated game: a movie-store place was called with no movie store\n");
        std::abort();
    }
    return *g_store;
}

template <typename T>
std::uint64_t address_of(T* pointer) {
    return reinterpret_cast<std::uint64_t>(pointer);
}

// FNV-1a over the bytes, 32 bits wide, with the product wrapping. Setting one bit at the end rules
// out 0 and means that two names whose hashes differ in that bit alone share a key.
std::uint32_t name_key_of(std::string const& name) {
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
    return hash | 0x100;  // never 0
}

// --- identifiers, loading, slots ----------------------------------------------------

std::uint64_t SIM_WINAPI lookup(std::uint64_t root, std::uint32_t id) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.note(StorePlace::Lookup);
    s.lookups.push_back(id);
    if (root != address_of(s.root))
        s.violation(StorePlace::Lookup, "asked a root at " + hex(root) + ", not the store's");
    int count = ++s.lookup_counts[id];
    auto found = s.taken.find(id);
    // The count was raised just above, so > gives exactly the promised number of free answers:
    // with a limit of 4 the fourth lookup reads free and the fifth reads taken.
    bool taken = s.in_store.count(id) != 0 || (found != s.taken.end() && count > found->second);
    // The root vanishes from the image during this call, yet the answer below still uses its
    // address. A caller meets the loss when it next reads the root pointer.
    if (s.drop_root_in > 0 && --s.drop_root_in == 0) {
        s.root_present = false;
        s.publish();
    }
    return address_of(s.root) + (taken ? kTakenLookup : kFreeLookup);
}

// A null descriptor or a wrong size ends the call, since nothing could be written. The other
// breaches are recorded and the descriptor is filled anyway, so one mistake doesn't hide those in
// the calls that follow.
void SIM_WINAPI describe_file(std::uint8_t* descriptor, std::uint64_t size, std::uint8_t const* bytes,
                              std::uint64_t count,
                         std::uint64_t zero, char const* name) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.note(StorePlace::Describe);
    if (descriptor == nullptr || size != kDescriptorSize) {
        s.violation(StorePlace::Describe, "a descriptor of " + std::to_string(size) + " bytes");
        return;
    }
    for (std::size_t i = 0; i < kDescriptorSize; ++i)
        if (descriptor[i] != 0) {
            s.violation(StorePlace::Describe, "the descriptor was not zeroed");
            break;
        }
    // The count is tested before the length field at offset 4 is read, so short input isn't read
    // past its end. That field must equal the number of bytes passed: a 1000-byte file has to say
    // 1000.
    if (bytes == nullptr || count < 8 || std::memcmp(bytes, "GFX", 3) != 0 || get<std::uint32_t>(bytes, 4) != count)
        s.violation(StorePlace::Describe, "the bytes are no GFx file of " + std::to_string(count) + " bytes");
    if (zero != 0) s.violation(StorePlace::Describe, "fifth argument " + hex(zero) + ", not 0");
    if (name == nullptr || *name == '\0') s.violation(StorePlace::Describe, "no movie name");
    put(descriptor, 0, kDescribed);
    // Keeps the pointer and not the text, so the name must stay alive until load has read it.
    put(descriptor, 8, address_of(name));
}

std::uint64_t SIM_WINAPI load(std::uint64_t context, std::uint32_t mode, std::uint8_t const* descriptor) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.note(StorePlace::Load);
    // Compared with what the loader object holds in memory, so the caller has to have read both
    // values from there. A mismatch is recorded and loading goes on.
    if (context != get<std::uint64_t>(s.loader, kLoaderContext) || mode != kLoaderModeValue)
        s.violation(StorePlace::Load, "loader arguments " + hex(context) + ", " + hex(mode) + " are not the loader's");
    if (descriptor == nullptr || get<std::uint64_t>(descriptor, 0) != kDescribed) {
        s.violation(StorePlace::Load, "the descriptor was not filled by movie_file_describe");
        return 0;
    }
    // Comes after the checks, so a call that is set to fail still has its arguments examined.
    if (s.load_fails) return 0;
    auto const* name = reinterpret_cast<char const*>(get<std::uint64_t>(descriptor, 8));
    // An empty block whose address serves as the movie's identity; the name is kept beside it and
    // reaches the instance through the slot entry.
    std::uint8_t* movie = s.game->heap.allocate(0x40);
    s.movies[address_of(movie)] = name == nullptr ? "" : name;
    return address_of(movie);
}

// The answer depends on the name alone, so asking again gives the same key. It is also remembered,
// which makes this call a precondition of reserve_slot.
std::uint32_t SIM_WINAPI name_key(std::uint32_t one, char const* name) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.note(StorePlace::NameKey);
    if (one != 1) s.violation(StorePlace::NameKey, "first argument " + std::to_string(one) + ", not 1");
    if (name == nullptr) {
        s.violation(StorePlace::NameKey, "no name");
        return 0;
    }
    std::uint32_t key = name_key_of(name);
    s.keys[key] = name;
    return key;
}

// Hands the slot back through `slot`. Breaches in the other arguments don't stop the reservation,
// but without an out-value there is nowhere to put the result.
void SIM_WINAPI reserve_slot(std::uint64_t store_object, std::uint32_t* slot, std::uint32_t key, std::uint64_t zero) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.note(StorePlace::ReserveSlot);
    if (store_object != s.address(at::store)) s.violation(StorePlace::ReserveSlot, "not the store object");
    if (s.keys.count(key) == 0) s.violation(StorePlace::ReserveSlot, "key " + hex(key) + " is no name key");
    if (zero != 0) s.violation(StorePlace::ReserveSlot, "fourth argument " + hex(zero) + ", not 0");
    if (slot == nullptr) {
        s.violation(StorePlace::ReserveSlot, "no slot out-value");
        return;
    }
    // Failure shows only in `*slot` staying untouched, so a caller must set it to a known value
    // beforehand to notice.
    if (s.slots_fail) return;
    // With next_slot at 5 this gives 0x1C00005. The bits above the low 22 are there so that a
    // caller who forgets to mask them builds a handle that construct_instance can't match.
    std::uint32_t value = kSlotGeneration | s.next_slot++;
    // The entry comes from the zeroed heap, so it names no movie until the caller writes one.
    s.slots[value] = Slot{s.game->heap.allocate(kEntrySize), key, true};
    *slot = value;
}

std::uint64_t SIM_WINAPI slot_entry(std::uint64_t store_object, std::uint32_t slot) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.note(StorePlace::SlotEntry);
    if (store_object != s.address(at::store)) s.violation(StorePlace::SlotEntry, "not the store object");
    auto found = s.slots.find(slot);
    // An unknown or returned slot gets 0 with no violation; the caller is expected to handle that
    // answer.
    return found == s.slots.end() || !found->second.reserved ? 0 : address_of(found->second.entry);
}

// Reached through the store's function table, not through a stub. It has to come after the slot's
// instance is destroyed, and once per slot.
void SIM_WINAPI give_back_slot(std::uint64_t store_object, std::uint32_t slot) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.note(StorePlace::GiveBackSlot);
    if (store_object != s.address(at::store)) s.violation(StorePlace::GiveBackSlot, "not the store object");
    auto found = s.slots.find(slot);
    if (found == s.slots.end() || !found->second.reserved) {
        s.violation(StorePlace::GiveBackSlot, "slot " + hex(slot) + " is not reserved");
        return;
    }
    // Recorded but not refused: the slot is given back below even when an instance still uses it.
    for (Instance const& instance : s.instances)
        if (instance.slot == slot && !instance.destroyed)
            s.violation(StorePlace::GiveBackSlot, "slot " + hex(slot) + " given back while its instance lives");
    found->second.reserved = false;
}

// An odd size, 0 or above 1 MiB, is recorded and still served. The block is zeroed and its size
// remembered, which is what the construct and init fakes check their address against.
std::uint64_t SIM_WINAPI allocate(std::uint64_t size) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.note(StorePlace::Allocate);
    if (size == 0 || size > 0x100000) s.violation(StorePlace::Allocate, "asked for " + std::to_string(size) + " bytes");
    // Tested before anything is allocated, so a failing size leaves no trace in `allocations`.
    if (s.failing_sizes.count(size) != 0) return 0;
    std::uint64_t block = address_of(s.game->heap.allocate(size));
    s.allocations[block] = size;
    return block;
}

// --- instances and scenes -----------------------------------------------------------

void SIM_WINAPI destroy_instance(std::uint64_t address, std::uint32_t flags) {
    // Teardown runs from the outside in: the scene leaves the store, the on-screen object is
    // destroyed, then the instance, and last its slot is given back. This call checks the first
    // two steps, and give_back_slot checks the last.
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.note(StorePlace::DestroyInstance);
    if (flags != 1) s.violation(StorePlace::DestroyInstance, "flags " + hex(flags) + ", not 1");
    Instance* instance = s.instance_at(address);
    if (instance == nullptr || instance->destroyed) {
        s.violation(StorePlace::DestroyInstance, hex(address) + " is no live instance");
        return;
    }
    if (s.scene_in_store(*instance)) s.violation(StorePlace::DestroyInstance, "its scene is still in the store");
    // Matches on the instance that show recorded, so later changes to the object's own field have
    // no effect here.
    for (auto const& [object, shown] : s.on_screen)
        if (shown.instance == address && !shown.destroyed)
            s.violation(StorePlace::DestroyInstance, "its on-screen object still exists");
    // The record and its memory stay, which lets a second destroy or a use after it be reported
    // instead of reading freed memory.
    instance->destroyed = true;
}

// Checks the chain built by the earlier calls: name key, loaded movie, reserved slot, handle and
// instance memory. `pair` points to two words, the first being the address of a three-word handle
// record: key, handle, and a third word that must be 6.
void SIM_WINAPI construct_instance(std::uint64_t address, std::uint64_t const* pair, std::uint32_t const* parameters) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.note(StorePlace::ConstructInstance);
    if (!s.allocated(address, kInstanceSize))
        s.violation(StorePlace::ConstructInstance, "the instance is no allocation of " + std::to_string(kInstanceSize));
    if (pair == nullptr || parameters == nullptr) {
        s.violation(StorePlace::ConstructInstance, "no handle pair or parameters");
        return;
    }
    if (pair[1] != 0) s.violation(StorePlace::ConstructInstance, "the pair's second word is " + hex(pair[1]));
    auto const* handle = reinterpret_cast<std::uint32_t const*>(pair[0]);
    if (handle == nullptr) {
        s.violation(StorePlace::ConstructInstance, "no handle record");
        return;
    }
    // The handle names a reserved slot whose entry holds the loaded movie.
    std::uint32_t slot_value = 0;
    Slot const* slot = nullptr;
    // A handle carries just the low bits of a slot, so each reserved slot is turned into its
    // handle and compared, rather than the handle being turned back.
    for (auto const& [value, candidate] : s.slots)
        if (candidate.reserved &&
            ((std::uint32_t(kHandleBaseValue) + (value & kHandleSlotBits)) | kHandleTag) == handle[1]) {
            slot_value = value;
            slot = &candidate;
        }
    std::string movie;
    if (slot == nullptr) {
        s.violation(StorePlace::ConstructInstance, "handle word " + hex(handle[1]) + " names no reserved slot");
    } else {
        if (handle[0] != slot->key) s.violation(StorePlace::ConstructInstance, "the handle's key is not its slot's");
        // The entry was zeroed on reservation, so a caller who skipped storing the movie's address
        // there fails this lookup.
        auto loaded = s.movies.find(get<std::uint64_t>(slot->entry, kEntryMovie));
        if (loaded == s.movies.end())
            s.violation(StorePlace::ConstructInstance, "the slot's entry holds no loaded movie");
        else movie = loaded->second;
    }
    if (handle[2] != 6) s.violation(StorePlace::ConstructInstance, "the handle's third word is " + hex(handle[2]));

    float size[4];
    std::memcpy(size, parameters + 4, sizeof size);
    // Words 4 to 7 are the width and height twice, as float bits. Words 4 and 5 are compared with
    // themselves here, so this table checks just that 6 and 7 repeat them; the size itself is
    // checked against the views below. Word 8 must repeat the handle's key.
    std::uint32_t const expected[kParameterCount] = {0, 0, 0, 0, parameters[4], parameters[5], parameters[4],
                                                     parameters[5], handle[0], 134, 0, 1, 1};
    for (std::uint32_t i = 0; i < kParameterCount; ++i)
        if (parameters[i] != expected[i])
            s.violation(StorePlace::ConstructInstance,
                        "parameter " + std::to_string(i) + " is " + hex(parameters[i]) + ", not " + hex(expected[i]));
    bool from_a_view = false;
    std::uint32_t view_count = get<std::uint32_t>(s.root, kViewCount);
    auto const* views = reinterpret_cast<std::uint8_t* const*>(get<std::uint64_t>(s.root, kViews));
    // Reads the views from the root's memory as they are now, so after set_views a size from an
    // earlier list no longer fits unless a new view has it too. Views that are null or have no
    // record are passed over.
    for (std::uint32_t i = 0; i < view_count; ++i) {
        if (views[i] == nullptr) continue;
        auto const* record = reinterpret_cast<std::uint8_t const*>(get<std::uint64_t>(views[i], kViewRecord));
        if (record != nullptr && get<float>(record, kWidth) == size[0] && get<float>(record, kHeight) == size[1])
            from_a_view = true;
    }
    if (!from_a_view) s.violation(StorePlace::ConstructInstance, "the UI size is no view's");

    auto* object = reinterpret_cast<std::uint8_t*>(address);
    // The first word leads to the table whose first entry is destroy_instance. View and state
    // start at 0, so the instance counts as not loaded until set_loaded.
    put(object, 0, address_of(s.instance_table));
    put<std::uint64_t>(object, kInstanceView, 0);
    put<std::uint32_t>(object, kInstanceState, 0);
    s.instances.push_back(Instance{address, slot_value, movie, size[0], size[1]});
}

void SIM_WINAPI scene_init(std::uint64_t scene, std::uint64_t context, std::uint32_t const* id, std::uint32_t two) {
    // The identifier is read during the call, so the caller's variable needn't outlive it. Calling
    // this again for the same scene starts a fresh record with no instance.
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.note(StorePlace::SceneInit);
    if (!s.allocated(scene, kSceneSize))
        s.violation(StorePlace::SceneInit, "the scene is no allocation of " + std::to_string(kSceneSize));
    if (context != get<std::uint64_t>(s.root, kSceneContext))
        s.violation(StorePlace::SceneInit, "context " + hex(context) + " is not the root's");
    if (two != 2) s.violation(StorePlace::SceneInit, "fourth argument " + std::to_string(two) + ", not 2");
    if (id == nullptr) {
        s.violation(StorePlace::SceneInit, "no identifier");
        return;
    }
    // What the framework must overwrite.
    put<std::uint32_t>(reinterpret_cast<std::uint8_t*>(scene), kSceneMode, 3);
    s.scene_objects[scene] = SceneObject{*id};
}

void SIM_WINAPI attach(std::uint64_t scene, std::uint64_t instance) {
    // Links both ways: the scene gets its instance and the instance its scene's identifier.
    // add_scene needs the first, scene_in_store and the scenario steps need the second.
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.note(StorePlace::Attach);
    auto object = s.scene_objects.find(scene);
    Instance* attached = s.instance_at(instance);
    if (object == s.scene_objects.end() || attached == nullptr || attached->destroyed) {
        s.violation(StorePlace::Attach, "no initialised scene or no live instance");
        return;
    }
    std::uint32_t mode = get<std::uint32_t>(reinterpret_cast<std::uint8_t*>(scene), kSceneMode);
    if (mode != 10) s.violation(StorePlace::Attach, "the scene's mode is " + std::to_string(mode) + ", not 10");
    // Done even with a wrong mode, so that the rest of the sequence can still be checked.
    object->second.instance = instance;
    attached->scene_id = object->second.id;
}

bool SIM_WINAPI add_scene(std::uint64_t root, std::uint64_t scene) {
    // A false answer has two kinds of cause: a scene that isn't ready, which is a violation, and a
    // store that refuses or an identifier that is taken, which the caller has to cope with.
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.note(StorePlace::AddScene);
    if (root != address_of(s.root)) s.violation(StorePlace::AddScene, "not the store's root");
    auto object = s.scene_objects.find(scene);
    if (object == s.scene_objects.end() || object->second.instance == 0) {
        s.violation(StorePlace::AddScene, "the scene was not initialised with an instance");
        return false;
    }
    // Asked again at this point, as the identifier may have gone since the caller's lookup.
    if (s.refusing || s.taken_now(object->second.id)) return false;
    s.in_store[object->second.id] = scene;
    return true;
}

void SIM_WINAPI remove_scene(std::uint32_t id) {
    // Takes the scene out of the store and nothing more. Its object and instance live on, so the
    // caller still has to destroy the instance.
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.note(StorePlace::RemoveScene);
    if (s.in_store.erase(id) == 0) s.violation(StorePlace::RemoveScene, "no scene " + hex(id) + " in the store");
}

// --- on screen --------------------------------------------------------------------

void SIM_WINAPI on_screen_init(std::uint64_t address) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.note(StorePlace::OnScreenInit);
    if (!s.allocated(address, kOnScreenSize))
        s.violation(StorePlace::OnScreenInit, "no allocation of " + std::to_string(kOnScreenSize));
    // What the framework must overwrite.
    auto* object = reinterpret_cast<std::uint8_t*>(address);
    // Each field show checks gets a wrong value here, so one that the caller forgets to set is
    // noticed. The three flag bytes, 0xCD to 0xCF, are the last of the object's 208.
    put(object, kOnScreenScale, 1.0f);
    put<std::uint64_t>(object, kOnScreenInstance, 0x1111);
    put<std::uint64_t>(object, kOnScreenLink, 0x2222);
    put<std::uint32_t>(object, kOnScreenMode, 7);
    std::memset(object + kOnScreenFlags, 0xFF, 3);
    s.on_screen[address] = OnScreen{};
}

void SIM_WINAPI show(std::uint64_t address, std::uint64_t zero) {
    // Checks what the caller wrote into the object since on_screen_init. Each field is tested on
    // its own, so one call may record several violations.
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.note(StorePlace::Show);
    auto found = s.on_screen.find(address);
    if (found == s.on_screen.end() || found->second.destroyed) {
        s.violation(StorePlace::Show, hex(address) + " is no on-screen object");
        return;
    }
    if (zero != 0) s.violation(StorePlace::Show, "second argument " + hex(zero) + ", not 0");
    auto const* object = reinterpret_cast<std::uint8_t const*>(address);
    // Null when the field still holds the filler from on_screen_init; the test below relies on
    // stopping there before it reads the instance.
    Instance* instance = s.instance_at(get<std::uint64_t>(object, kOnScreenInstance));
    if (instance == nullptr || instance->destroyed || !s.scene_in_store(*instance) ||
        get<std::uint32_t>(reinterpret_cast<std::uint8_t*>(instance->address), kInstanceState) != 1)
        s.violation(StorePlace::Show, "the object holds no loaded instance of a scene in the store");
    if (get<std::uint64_t>(object, kOnScreenLink) != 0) s.violation(StorePlace::Show, "its word at 0x80 is not 0");
    if (get<std::uint32_t>(object, kOnScreenMode) != 2) s.violation(StorePlace::Show, "its mode at 0xC8 is not 2");
    for (std::size_t i = 0; i < 3; ++i)
        if (object[kOnScreenFlags + i] != 0)
            s.violation(StorePlace::Show, "byte " + hex(kOnScreenFlags + i) + " is not 0");
    if (get<float>(object, kOnScreenScale) != 2.0f) s.violation(StorePlace::Show, "its f32 at 0x58 is not 2.0");
    if (instance != nullptr) {
        // Copied from the object into the store's record. From here on destroy_instance objects to
        // this instance until the on-screen object is destroyed.
        found->second.instance = instance->address;
        instance->on_screen = true;
    }
}

void SIM_WINAPI on_screen_destroy(std::uint64_t address) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.note(StorePlace::OnScreenDestroy);
    auto found = s.on_screen.find(address);
    // The same game call releases what the player-service places hand out.
    if (found == s.on_screen.end() && release_service_object(address)) return;
    if (found == s.on_screen.end() || found->second.destroyed) {
        s.violation(StorePlace::OnScreenDestroy, hex(address) + " is no on-screen object");
        return;
    }
    // The record is kept and marked, so destroying the object twice is reported. An object that
    // was never shown has instance 0, finds nothing below and needs no more work.
    found->second.destroyed = true;
    if (Instance* instance = s.instance_at(found->second.instance)) instance->on_screen = false;
}

// --- root calls -------------------------------------------------------------------

void SIM_WINAPI lock_root(std::uint64_t lock_address) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.note(StorePlace::Lock);
    if (lock_address != address_of(s.root) + kLock)
        s.violation(StorePlace::Lock, hex(lock_address) + " is not the root's lock");
    // The count still goes up, so after a double lock root_call complains as well until the extra
    // one is undone.
    if (s.lock_depth != 0) s.violation(StorePlace::Lock, "taken while held");
    ++s.lock_depth;
}

void SIM_WINAPI unlock_root(std::uint64_t lock_address) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.note(StorePlace::Unlock);
    if (lock_address != address_of(s.root) + kLock)
        s.violation(StorePlace::Unlock, hex(lock_address) + " is not the root's lock");
    // An unlock too many is recorded and leaves the count at 0, so it can't cancel out a later
    // lock.
    if (s.lock_depth == 0) s.violation(StorePlace::Unlock, "released while not held");
    else --s.lock_depth;
}

// One record as the movie reads it; a breach of the record's shape is
// recorded and the value read as null.
MovieValue decode(Store& s, std::uint8_t const* record, std::size_t index) {
    // Reads a 48-byte record: 16 bytes of ones, a zero u64, the type at 24, a zero u32, the
    // payload at 32 and a zero u64. `index` just names the argument in messages.
    std::string which = "argument " + std::to_string(index);
    for (std::size_t i = 0; i < 16; ++i)
        if (record[i] != 0xFF) {
            s.violation(StorePlace::RootCall, which + ": its first 16 bytes are not all ones");
            break;
        }
    // The three gaps between the known fields, checked so that leftover stack contents in a record
    // don't go unnoticed. The value is still decoded afterwards.
    if (get<std::uint64_t>(record, 16) != 0 || get<std::uint32_t>(record, 28) != 0 ||
        get<std::uint64_t>(record, 40) != 0)
        s.violation(StorePlace::RootCall, which + ": its zero fields are not zero");
    std::uint32_t type = get<std::uint32_t>(record, 24);
    std::uint64_t payload = get<std::uint64_t>(record, 32);
    auto expect = [&](bool fits, char const* what) {
        if (!fits) s.violation(StorePlace::RootCall, which + ": " + what + " payload " + hex(payload));
        return fits;
    };
    switch (type) {
    case 1:
        expect(payload == 0, "null with");
        return std::monostate{};
    case 2:
        expect(payload <= 1, "a bool");
        return payload != 0;
    // The upper half must be zero for negative numbers too: -1 is passed as 0x00000000FFFFFFFF,
    // and a sign-extended payload is a violation.
    case 3:
        expect(payload >> 32 == 0, "an int");
        return std::int32_t(std::uint32_t(payload));
    case 4:
        expect(payload >> 32 == 0, "an unsigned");
        return std::uint32_t(payload);
    // Any payload is a valid double, so this case has nothing to check.
    case 5: {
        double number;
        std::memcpy(&number, &payload, sizeof number);
        return number;
    }
    case 6:
        if (!expect(payload != 0, "a string with")) return std::monostate{};
        // Copies the text, so the recorded call stays readable after the caller's buffer is gone.
        return std::string(reinterpret_cast<char const*>(payload));
    default:
        s.violation(StorePlace::RootCall, which + ": type code " + std::to_string(type));
        return std::monostate{};
    }
}

bool SIM_WINAPI root_call(std::uint64_t object, char const* path, std::uint8_t* result, std::uint8_t const* args,
                          std::uint32_t count) {
    // A call needs a loaded instance whose scene is in the store, the root's lock held once, and
    // the last managed result released. Breaches of these are recorded and the call still runs;
    // only missing pointers end it early.
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.note(StorePlace::RootCall);
    // The caller passes the root object, not the instance, so the owner is found by comparing root
    // objects. Destroyed instances are left out.
    Instance* instance = nullptr;
    for (Instance& candidate : s.instances)
        if (address_of(candidate.root_object) == object && !candidate.destroyed) instance = &candidate;
    if (instance == nullptr || !s.scene_in_store(*instance) ||
        get<std::uint32_t>(reinterpret_cast<std::uint8_t*>(instance->address), kInstanceState) != 1)
        s.violation(StorePlace::RootCall, "the object is no root of a loaded scene in the store");
    if (s.lock_depth != 1) s.violation(StorePlace::RootCall, "called without the store root's lock");
    if (!s.unreleased.empty()) s.violation(StorePlace::RootCall, "an earlier result was not released");
    if (path == nullptr || result == nullptr || (args == nullptr && count != 0)) {
        s.violation(StorePlace::RootCall, "no path, result record or argument records");
        return false;
    }
    // Writing over a record that still holds a managed value would lose it, so the caller has to
    // pass a released or fresh one.
    if (get<std::uint32_t>(result, 24) & kManaged) s.violation(StorePlace::RootCall, "the result record holds a value");
    // Without a matching instance the call is still recorded, with an empty movie name and scene
    // 0.
    RootCall call{instance != nullptr ? instance->movie : "", instance != nullptr ? instance->scene_id : 0, path, {},
                  s.root_answer};
    for (std::uint32_t i = 0; i < count; ++i) call.args.push_back(decode(s, args + std::size_t(i) * kValueSize, i));
    s.root_calls.push_back(std::move(call));

    // Fills the result in the shape decode expects of an argument. With the default type 2 and
    // payload 1 it reads as the bool true, whatever set_root_answer makes the call itself return.
    std::memset(result, 0xFF, 16);
    std::memset(result + 16, 0, kValueSize - 16);
    put(result, 24, s.result_type);
    put<std::uint64_t>(result, 32, 1);
    // Remembered by the record's address, so release must be given that same record and not a
    // copy.
    if (s.result_type & kManaged) s.unreleased.push_back(address_of(result));
    return s.root_answer;
}

// Accepts the address of a record that root_call listed as unreleased. Each listing is used up by
// one release, so a second one, or a release of an unmanaged result, is a violation.
void SIM_WINAPI release(std::uint8_t* value) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.note(StorePlace::Release);
    for (auto held = s.unreleased.begin(); held != s.unreleased.end(); ++held)
        if (*held == address_of(value)) {
            // The type word tells whether there is something to release, so a caller who cleared
            // it too early is reported. The record is taken off the list in any case.
            if (!(get<std::uint32_t>(value, 24) & kManaged))
                s.violation(StorePlace::Release, "the record's type word lost its managed bit");
            s.unreleased.erase(held);
            return;
        }
    s.violation(StorePlace::Release, hex(address_of(value)) + " holds no result to release");
}

// Makes the objects that keep their address for the store's life and puts the fakes in place. It
// runs before build_views and publish(), which both need the root made here.
void install(Store& s) {
    GameImage& image = s.game->image;
    std::pair<std::uint32_t, void const*> const stubs[] = {
        {at::lookup, reinterpret_cast<void const*>(&lookup)},
        {at::describe, reinterpret_cast<void const*>(&describe_file)},
        {at::load, reinterpret_cast<void const*>(&load)},
        {at::name_key, reinterpret_cast<void const*>(&name_key)},
        {at::reserve_slot, reinterpret_cast<void const*>(&reserve_slot)},
        {at::slot_entry, reinterpret_cast<void const*>(&slot_entry)},
        {at::allocate, reinterpret_cast<void const*>(&allocate)},
        {at::construct_instance, reinterpret_cast<void const*>(&construct_instance)},
        {at::scene_init, reinterpret_cast<void const*>(&scene_init)},
        {at::attach, reinterpret_cast<void const*>(&attach)},
        {at::add_scene, reinterpret_cast<void const*>(&add_scene)},
        {at::remove_scene, reinterpret_cast<void const*>(&remove_scene)},
        {at::on_screen_init, reinterpret_cast<void const*>(&on_screen_init)},
        {at::show, reinterpret_cast<void const*>(&show)},
        {at::on_screen_destroy, reinterpret_cast<void const*>(&on_screen_destroy)},
        {at::lock, reinterpret_cast<void const*>(&lock_root)},
        {at::unlock, reinterpret_cast<void const*>(&unlock_root)},
        {at::release, reinterpret_cast<void const*>(&release)},
    };
    for (auto const& [offset, target] : stubs) image.put_stub(offset, target);
    // Function tables are data: their entries hold the fakes' addresses.
    image.write(at::store_table + kGiveBackEntry, reinterpret_cast<std::uint64_t>(&give_back_slot));
    image.write(at::root_table + kRootCallEntry, reinterpret_cast<std::uint64_t>(&root_call));
    // A table with one entry. Instances have their own, made on the heap, so the destroy fake is
    // reached through the instance's first word and not at a fixed place.
    s.instance_table = s.game->heap.allocate(8);
    put(s.instance_table, 0, reinterpret_cast<std::uint64_t>(&destroy_instance));

    // The store object lies in the image, so its fields are written there, while root and loader
    // are heap blocks that the image points to.
    image.write(at::store + kHandleBase, kHandleBaseValue);
    image.write(at::store + kFullFlag, kNotFull);
    s.root = s.game->heap.allocate(kRootSize);
    s.scene_context = s.game->heap.allocate(0x40);
    put(s.root, kSceneContext, address_of(s.scene_context));
    s.loader = s.game->heap.allocate(kLoaderSize);
    put(s.loader, kLoaderContext, address_of(s.game->heap.allocate(0x40)));
    put(s.loader, kLoaderMode, kLoaderModeValue);
}

// Builds a new array and swaps the root's pointer and count to it. Older arrays stay in the heap,
// so a pointer read before the change still leads to valid memory.
void build_views(Store& s, std::vector<MovieView> const& views) {
    // One entry more than needed, so an empty list still gets a block. The heap is zeroed, so
    // skipped views stay null entries and keep their index: with the second of three absent, entry
    // 1 is null and the count is 3.
    auto* array = reinterpret_cast<std::uint64_t*>(s.game->heap.allocate((views.size() + 1) * 8));
    for (std::size_t i = 0; i < views.size(); ++i) {
        if (!views[i].present) continue;
        std::uint8_t* view = s.game->heap.allocate(kViewSize);
        // Without a record the view's pointer to it stays 0, which is a case the caller has to
        // handle.
        if (views[i].has_record) {
            std::uint8_t* record = s.game->heap.allocate(kRecordSize);
            put(record, kWidth, views[i].width);
            put(record, kHeight, views[i].height);
            put(view, kViewRecord, address_of(record));
        }
        array[i] = address_of(view);
    }
    put(s.root, kViews, address_of(array));
    put(s.root, kViewCount, std::uint32_t(views.size()));
}

// Searches from the newest back, since an identifier may have been used by an earlier instance. A
// scenario that names no live scene is a mistake in the test itself, so it aborts rather than
// recording a violation.
Instance& scene_instance(Store& s, std::uint32_t scene_id) {
    for (auto it = s.instances.rbegin(); it != s.instances.rend(); ++it)
        if (it->scene_id == scene_id && !it->destroyed) return *it;
    std::fprintf(stderr, "simulated game: a scenario step names scene %#x, which has no live instance\n", scene_id);
    std::abort();
}

std::string quoted(std::string const& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '"' || c == '\\') out += std::string("\\") + c;
        else out += c;
    }
    return out + "\"";
}

}  // namespace

char const* store_place_name(StorePlace place) { return kPlaceNames[std::size_t(place)]; }

// Goes by the position in the variant, so the cases must follow the order of its alternatives. The
// "u" keeps an unsigned 5 apart from a signed 5 in expected texts.
std::string describe(MovieValue const& value) {
    switch (value.index()) {
    case 0: return "null";
    case 1: return std::get<bool>(value) ? "true" : "false";
    case 2: return std::to_string(std::get<std::int32_t>(value));
    case 3: return std::to_string(std::get<std::uint32_t>(value)) + "u";
    case 4: {
        char text[32];
        // The shortest text that reads back as the same number.
        for (int digits = 1; digits <= 17; ++digits) {
            // Seventeen digits are enough for any double, so the loop ends with an exact text. 1.5
            // prints as "2" with one digit, which reads back wrong, and as "1.5" with two.
            std::snprintf(text, sizeof text, "%.*g", digits, std::get<double>(value));
            if (std::strtod(text, nullptr) == std::get<double>(value)) break;
        }
        return text;
    }
    default: return quoted(std::get<std::string>(value));
    }
}

// Gives one line per call for comparing in tests, such as setText("a", 5u, true).
std::string describe(RootCall const& call) {
    std::string out = call.path + "(";
    for (std::size_t i = 0; i < call.args.size(); ++i) out += (i == 0 ? "" : ", ") + describe(call.args[i]);
    return out + ")";
}

// Needs a running game, whose state it borrows. A second store would take over the same places in
// the image, so it is refused. The first view is 1920 by 1080 until set_views replaces it.
MovieStore::MovieStore(SimulatedGame& game) : base_(game.base()) {
    if (g_store != nullptr) {
        std::fprintf(stderr, "simulated game: one movie store at a time\n");
        std::abort();
    }
    g_store = new Store(&state(), base_);
    install(*g_store);
    build_views(*g_store, {MovieView{1920.0f, 1080.0f}});
    g_store->publish();
}

MovieStore::~MovieStore() {
    // Root and loader are published as null first, so the image doesn't lead to a store that no
    // longer exists. Their blocks belong to the game's heap and aren't freed here.
    g_store->root_present = false;
    g_store->loader_present = false;
    g_store->publish();
    delete g_store;
    g_store = nullptr;
}

namespace {
// Runs a scenario change under the store's lock and republishes.
template <typename Change>
void change(Change&& what) {
    // The image is rewritten before the lock is let go, so a fake that runs next sees flags and
    // data places that agree. `what` runs with the lock held and must not call a member that takes
    // it.
    Store& s = store();
    std::lock_guard lock(s.mutex);
    what(s);
    s.publish();
}
}  // namespace

void MovieStore::set_root_present(bool present) { change([&](Store& s) { s.root_present = present; }); }
// With 2, the first lookup leaves the root in place and the second removes it. Bringing it back
// takes set_root_present(true).
void MovieStore::drop_root_after_lookups(int lookups) { change([&](Store& s) { s.drop_root_in = lookups; }); }
void MovieStore::set_wrong_store_type(bool wrong) { change([&](Store& s) { s.wrong_type = wrong; }); }
void MovieStore::set_full_flag(std::int32_t value) {
    // Goes straight into the image, as the store keeps no copy of this value.
    change([&](Store& s) { s.game->image.write(at::store + kFullFlag, value); });
}
void MovieStore::set_views(std::vector<MovieView> const& views) { change([&](Store& s) { build_views(s, views); }); }
void MovieStore::set_loader_present(bool present) { change([&](Store& s) { s.loader_present = present; }); }
void MovieStore::fail_load(bool failing) { change([&](Store& s) { s.load_fails = failing; }); }
void MovieStore::fail_slots(bool failing) { change([&](Store& s) { s.slots_fail = failing; }); }
// Sizes are added and removed one by one, so several can fail at the same time.
void MovieStore::fail_allocation(std::uint64_t size, bool failing) {
    change([&](Store& s) {
        if (failing) s.failing_sizes.insert(size);
        else s.failing_sizes.erase(size);
    });
}
void MovieStore::refuse_scenes(bool refusing) { change([&](Store& s) { s.refusing = refusing; }); }
void MovieStore::take_identifier(std::uint32_t id, int free_lookups) {
    // The limit counts from now: after 3 lookups, `free_lookups` of 1 sets it to 4, so the next
    // lookup reads free and those after it taken. With 0 the identifier is taken at once.
    change([&](Store& s) { s.taken[id] = s.lookup_counts[id] + free_lookups; });
}

// A snapshot of all instances in the order they were constructed, destroyed ones included. An
// instance that hasn't been attached shows scene 0.
std::vector<SceneInfo> MovieStore::scenes() const {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    std::vector<SceneInfo> out;
    for (Instance const& instance : s.instances) {
        // Read from the instance's own memory, the same word the framework sees, and not from a
        // flag kept beside it.
        bool loaded = !instance.destroyed &&
                      get<std::uint32_t>(reinterpret_cast<std::uint8_t*>(instance.address), kInstanceState) == 1;
        out.push_back(SceneInfo{instance.scene_id, instance.movie, instance.slot, instance.address, instance.width,
                                instance.height, !instance.destroyed && s.scene_in_store(instance), loaded,
                                instance.on_screen, instance.destroyed});
    }
    return out;
}

// Plays the part of the game finishing a load. The change to the state word is all that unloading
// does; view and root object stay linked.
void MovieStore::set_loaded(std::uint32_t scene_id, bool loaded) {
    change([&](Store& s) {
        Instance& instance = scene_instance(s, scene_id);
        auto* object = reinterpret_cast<std::uint8_t*>(instance.address);
        put<std::uint32_t>(object, kInstanceState, loaded ? 1 : 0);
        // View and root object are made on the first load and kept. Loading again therefore
        // doesn't mend what break_root has broken.
        if (!loaded || instance.view != nullptr) return;
        instance.view = s.game->heap.allocate(0x40);
        instance.root_object = s.game->heap.allocate(0x40);
        put(instance.root_object, 0, s.address(at::root_table));
        put(instance.view, kViewRoot, address_of(instance.root_object));
        put(object, kInstanceView, address_of(instance.view));
    });
}

// Breaks one link of the way from the instance to its root call while the state still says loaded,
// so a caller has to check each step. The links exist only after set_loaded, hence the abort
// without it.
void MovieStore::break_root(std::uint32_t scene_id, RootBreak how) {
    change([&](Store& s) {
        Instance& instance = scene_instance(s, scene_id);
        if (instance.view == nullptr) {
            std::fprintf(stderr, "simulated game: break_root before set_loaded\n");
            std::abort();
        }
        switch (how) {
        case RootBreak::NoMovieView:
            put<std::uint64_t>(reinterpret_cast<std::uint8_t*>(instance.address), kInstanceView, 0);
            break;
        case RootBreak::NoRootObject:
            put<std::uint64_t>(instance.view, kViewRoot, 0);
            break;
        case RootBreak::WrongRootType:
            // The object is there but its first word points to the store's table, so a caller that
            // compares the table's address can tell.
            put(instance.root_object, 0, s.address(at::store_table));
            break;
        }
    });
}

void MovieStore::set_root_answer(bool answer) { change([&](Store& s) { s.root_answer = answer; }); }
// Adding the 0x40 bit, as in 0x42, makes each later result one that must be released.
void MovieStore::set_result_type(std::uint32_t type) { change([&](Store& s) { s.result_type = type; }); }

std::vector<RootCall> MovieStore::root_calls() const {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    return s.root_calls;
}
void MovieStore::clear_root_calls() { change([](Store& s) { s.root_calls.clear(); }); }

std::vector<std::uint32_t> MovieStore::lookups() const {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    return s.lookups;
}

std::vector<StorePlace> MovieStore::call_log() const {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    return s.log;
}
// Clears the order of calls but not the totals that calls() returns, so tests of a count should
// compare before and after.
void MovieStore::clear_call_log() { change([](Store& s) { s.log.clear(); }); }

std::uint64_t MovieStore::calls(StorePlace place) const {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    return s.counts[std::size_t(place)];
}

// Counts slots not yet given back. After a complete teardown, or a failed attempt that cleaned up,
// it should be back at its earlier value.
std::uint32_t MovieStore::reserved_slots() const {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    std::uint32_t count = 0;
    for (auto const& [value, slot] : s.slots) count += slot.reserved ? 1 : 0;
    return count;
}

// Counts constructed instances that haven't been destroyed, whether or not their scene is in the
// store.
std::uint32_t MovieStore::live_instances() const {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    std::uint32_t count = 0;
    for (Instance const& instance : s.instances) count += instance.destroyed ? 0 : 1;
    return count;
}

std::uint32_t MovieStore::unreleased_results() const {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    return std::uint32_t(s.unreleased.size());
}

// 0 when each lock has had its unlock; checking it after a call shows whether an early return left
// the lock held.
int MovieStore::lock_depth() const {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    return s.lock_depth;
}

// Gives the address even while the root is hidden from the image, so a test can compare it with
// what the framework kept.
std::uint64_t MovieStore::root() const { return address_of(store().root); }

}  // namespace zarvo::sim
