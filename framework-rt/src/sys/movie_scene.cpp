/*
 * Drives the game's own movie functions, found at the places known for this build, to give the
 * embedded movie a scene. create_scene first checks what can be checked without changing the
 * store, then loads the movie, takes a slot, constructs an instance and adds the scene; the
 * MovieScene it returns is the record the other functions work on. The game finishes loading
 * later, so put_on_screen and call_root turn callers away until the instance's state says loaded.
 * retire_step undoes the work over two calls, with retire_step_done marking the time between them.
 */
#include "sys/movie_scene.h"

#include "engine/game_memory.h"
#include "support/format.h"
#include "sys/embedded_movie.h"
#include "sys/movie_values.h"

namespace zarvo {

namespace {

using LookupFn = u64(ZARVO_WINAPI*)(u64 root, u32 identifier);
using DescribeFn = void(ZARVO_WINAPI*)(void* descriptor, u64 descriptor_size, u8 const* bytes, u64 size, u64 zero,
                                       char const* name);
using LoadFn = u64(ZARVO_WINAPI*)(u64 context, u32 mode, void const* descriptor);
using NameKeyFn = u32(ZARVO_WINAPI*)(u32 one, char const* name);
using ReserveFn = void(ZARVO_WINAPI*)(u64 store, u32* slot, u32 key, u64 zero);
using EntryFn = u64(ZARVO_WINAPI*)(u64 store, u32 slot);
using GiveBackFn = void(ZARVO_WINAPI*)(u64 store, u32 slot);
using AllocateFn = u64(ZARVO_WINAPI*)(u64 size);
using ConstructFn = void(ZARVO_WINAPI*)(u64 instance, u64 const* handle_pair, u32 const* parameters);
using DestroyFn = void(ZARVO_WINAPI*)(u64 object, u32 flags);
using SceneInitFn = void(ZARVO_WINAPI*)(u64 scene, u64 context, u32 const* identifier, u32 two);
using AttachFn = void(ZARVO_WINAPI*)(u64 scene, u64 instance);
using AddFn = bool(ZARVO_WINAPI*)(u64 root, u64 scene);
using RemoveFn = void(ZARVO_WINAPI*)(u32 identifier);
using ObjectFn = void(ZARVO_WINAPI*)(u64 object);
using ShowFn = void(ZARVO_WINAPI*)(u64 object, u64 zero);
using LockFn = void(ZARVO_WINAPI*)(u64 lock);
using RootCallFn = bool(ZARVO_WINAPI*)(u64 object, char const* path, GameValue* result, GameValue const* args,
                                       u32 count);
using ReleaseFn = void(ZARVO_WINAPI*)(GameValue* value);

constexpr u32 kSceneTag = 0x5A52564F;  // "ZRVO" read as a big-endian u32
// Adding this leaves the low 16 bits alone, so orderings that differ in those bits never meet on
// any try. Ordering 1 starts at 0x5A525650 and goes on with 0x5A535650.
constexpr u32 kIdentifierStep = 0x10000;
constexpr u32 kIdentifierTries = 64;
constexpr u64 kDescriptorSize = 256;
constexpr float kMinViewSide = 1.0f;
constexpr float kMaxViewSide = 16384.0f;
constexpr i32 kStoreFull = -2;
constexpr u32 kLoaded = 1;

constexpr StringView kNoUi = "the game's UI isn't up yet";
constexpr StringView kNoView = "the game has no movie view to take the UI size from yet";
constexpr StringView kNoLoader = "the game's movie loader isn't up yet";
// The Unsupported error's text: this build's places are not known.
constexpr StringView kUnknownBuild = "not supported in this build yet: game access";
constexpr StringView kSceneTaken = "the movie's scene already exists";
constexpr StringView kOutOfMemory = "out of memory";

// A scene exists only where the places are usable, so every call on one
// may rely on them.
template <typename Fn>
Fn game_fn(FunctionPlace place) {
    Fn fn = game_function<Fn>(place);
    ZARVO_VERIFY_MSG(fn != nullptr, "movie scenes need the game's places");
    return fn;
}

// Calls through an object's function table: the object's first word is the table's address, and
// `entry` is an offset in bytes, not an index. Nothing is checked here, so the object must already
// be known to be real.
template <typename Fn>
Fn table_fn(u64 object, u32 entry) {
    return reinterpret_cast<Fn>(read_game<u64>(read_game<u64>(object) + entry));
}

u64 place_address(DataPlace place) { return game_base() + place.offset; }

// Reads the root afresh each time, because it is missing until the game's UI is up and may differ
// later; a null or implausible pointer counts as missing.
Optional<u64> store_root() {
    Optional<u64> root = read_place<u64>(places::movie_store_root);
    if (!root || !is_plausible(*root)) return none;
    return root;
}

// The lookup reports a miss with an address inside the root itself, not with null, so the result
// has to be compared with that address.
bool identifier_free(u64 root, u32 identifier) {
    return game_fn<LookupFn>(places::scene_lookup)(root, identifier) == root + fields::store_root_free_lookup;
}

struct UiSize {
    float width;
    float height;
};

// The comparisons also refuse NaN and the infinities.
bool usable_side(float side) { return side >= kMinViewSide && side <= kMaxViewSide; }

// The first usable view, or a later one strictly larger in area.
Optional<UiSize> ui_size(u64 root) {
    u64 views = read_game<u64>(root + fields::store_root_views);
    u32 count = read_game<u32>(root + fields::store_root_view_count);
    if (!is_plausible(views)) return none;
    // Bounds the walk below, whatever number the game's memory holds.
    if (count > fields::kMaxStoreViews) count = fields::kMaxStoreViews;
    Optional<UiSize> best;
    for (u32 i = 0; i < count; ++i) {
        u64 view = read_game<u64>(views + u64(i) * 8);
        if (!is_plausible(view)) continue;
        u64 record = read_game<u64>(view + fields::view_record);
        if (!is_plausible(record)) continue;
        UiSize size{read_game<float>(record + fields::view_width), read_game<float>(record + fields::view_height)};
        if (!usable_side(size.width) || !usable_side(size.height)) continue;
        // Exact in double: two 24-bit mantissas.
        if (!best || double(size.width) * size.height > double(best->width) * best->height) best = size;
    }
    return best;
}

// Needs a slot the store has really handed out; both the failure paths of create_scene and the
// last teardown step come through here.
void give_back_slot(u32 slot) {
    u64 store = place_address(places::movie_store);
    table_fn<GiveBackFn>(store, fields::store_give_back_slot)(store, slot);
}

// Undoes a creation that got as far as a constructed instance: the instance
// refers to the handle record, so it goes first.
void discard_instance(u64 instance, u32 slot, u32* handle_record) {
    table_fn<DestroyFn>(instance, 0)(instance, 1);
    give_back_slot(slot);
    mem_free(handle_record);
}

}  // namespace

// Makes the scene in steps that must keep their order: each needs what the one before it produced.
// The record is marked alive only at the end, so a failure hands back just its text and no
// half-filled scene.
ErrorOr<MovieScene, StringView> create_scene(StringView name, u32 ordering) {
    if (!game_places_usable()) return kUnknownBuild;
    // A free identifier; the movie is renamed after the tries it took.
    Optional<u64> first_root = store_root();
    if (!first_root) return kNoUi;
    u32 const first_identifier = kSceneTag + (ordering & 0xFFFF);
    u32 tries = 0;
    while (tries < kIdentifierTries && !identifier_free(*first_root, first_identifier + tries * kIdentifierStep))
        ++tries;
    if (tries == kIdentifierTries) return StringView("the menu scene already exists");
    MovieScene scene;
    scene.scene_id = first_identifier + tries * kIdentifierStep;
    // The store key is computed from this name, so the rename gives a second scene a key text of
    // its own. With two identifiers taken, "menu" becomes "menu_r2".
    scene.name = tries == 0 ? String(name) : format("{}_r{}", name, tries);

    // The store, its room, the UI size, the loader and the name.
    u64 const store = place_address(places::movie_store);
    // The store's first word must be the table expected for this build, since give_back_slot later
    // calls through that table.
    if (read_game<u64>(store) != place_address(places::movie_store_table))
        return StringView("the movie store isn't where this build keeps it");
    Optional<u64> root = store_root();
    if (!root) return kNoUi;
    // The root was read again, so the identifier chosen against the first reading is tested
    // against this one.
    if (!identifier_free(*root, scene.scene_id)) return kSceneTaken;
    if (read_game<i32>(place_address(places::movie_store_full)) == kStoreFull)
        return StringView("the game's movie store is full");
    Optional<UiSize> size = ui_size(*root);
    if (!size) return kNoView;
    u64 loader = read_game<u64>(place_address(places::movie_loader));
    if (!is_plausible(loader)) return kNoLoader;
    // The game takes the name as a C string: a NUL inside would cut it short, and the registered
    // name would differ from the one kept in the record.
    if (scene.name.view().contains('\0')) return StringView("bad movie name");

    // The embedded movie, loaded as a file in memory.
    std::span<u8 const> movie = embedded_movie();
    scene.movie_bytes = movie.data();
    scene.movie_size = movie.size();
    // Lives on the stack: the describe call fills it and the load call right after reads it.
    alignas(16) u8 descriptor[kDescriptorSize] = {};
    game_fn<DescribeFn>(places::movie_file_describe)(descriptor, kDescriptorSize, scene.movie_bytes, scene.movie_size,
                                                     0, scene.name.c_str());
    u64 loaded = game_fn<LoadFn>(places::movie_load)(read_game<u64>(loader + fields::loader_context),
                                                     read_game<u32>(loader + fields::loader_mode), descriptor);
    if (loaded == 0) return StringView("the game couldn't load the movie");

    // A store slot holding the movie, and the handle naming it. A loaded
    // movie that gets no slot stays with the game: nothing takes it back.
    u32 const key = game_fn<NameKeyFn>(places::movie_name_key)(1, scene.name.c_str());
    u32 slot = ~u32(0);  // no slot unless the store writes one
    game_fn<ReserveFn>(places::movie_slot_reserve)(store, &slot, key, 0);
    u64 entry = game_fn<EntryFn>(places::movie_slot_entry)(store, slot);
    if (!is_plausible(entry)) return StringView("the movie store had no free slot");
    write_game<u64>(entry + fields::slot_entry_movie, loaded);
    scene.slot = slot;
    // Three words that the instance is constructed from. The record stays on our heap until
    // discard_instance frees it, after the instance is destroyed.
    u32* handle = static_cast<u32*>(mem_alloc(12));
    handle[0] = key;
    // The handle word names the slot: the slot's low bits are added to the base the game holds,
    // and the tag is set on top.
    handle[1] = (u32(read_game<i32>(place_address(places::movie_handle_base))) + (slot & fields::kHandleSlotBits)) |
                fields::kHandleTag;
    handle[2] = 6;

    // The movie instance, as large as the UI.
    auto allocate = game_fn<AllocateFn>(places::game_allocate);
    u64 instance = allocate(fields::kMovieInstanceSize);
    if (instance == 0) {
        // No instance exists yet, so discard_instance can't be used; only the slot and the handle
        // record are undone.
        give_back_slot(slot);
        mem_free(handle);
        return kOutOfMemory;
    }
    u64 const handle_pair[2] = {u64(uptr(handle)), 0};
    // The parameters are 32-bit words, so the sizes travel as the floats' bits, not as converted
    // integers: 1920.0f goes in as 0x44F00000.
    u32 const width = __builtin_bit_cast(u32, size->width);
    u32 const height = __builtin_bit_cast(u32, size->height);
    u32 const parameters[13] = {0, 0, 0, 0, width, height, width, height, key, 134, 0, 1, 1};
    game_fn<ConstructFn>(places::movie_instance_construct)(instance, handle_pair, parameters);

    // The scene that holds the instance, added to the store.
    if (!identifier_free(*root, scene.scene_id)) {
        // Game functions have run since the last test of the identifier, so it is tested once more
        // before a scene is made under it. By now there is an instance to undo as well.
        discard_instance(instance, slot, handle);
        return kSceneTaken;
    }
    u64 scene_object = allocate(fields::kSceneObjectSize);
    if (scene_object == 0) {
        discard_instance(instance, slot, handle);
        return kOutOfMemory;
    }
    u32 const identifier = scene.scene_id;
    game_fn<SceneInitFn>(places::scene_init)(scene_object, read_game<u64>(*root + fields::store_root_scene_context),
                                             &identifier, 2);
    write_game<u32>(scene_object + fields::scene_mode, 10);
    game_fn<AttachFn>(places::scene_attach)(scene_object, instance);
    if (!game_fn<AddFn>(places::scene_add)(*root, scene_object)) {
        discard_instance(instance, slot, handle);
        return StringView("the game refused the scene");
    }

    scene.alive = true;
    scene.handle_record = handle;
    scene.instance = instance;
    // Kept for two later uses: scene_in_this_store compares it with the current root, and
    // call_root finds the store's lock from it.
    scene.store_root = *root;
    return scene;
}

// Once the first teardown step has run, the scene has been removed by identifier, so an identifier
// found free no longer speaks against it; before that step, a free one means the scene isn't in
// this store.
bool scene_in_this_store(MovieScene const& scene) {
    if (!scene.alive || !game_places_usable()) return false;
    Optional<u64> root = store_root();
    if (!root || *root != scene.store_root) return false;
    return scene.retire_step_done || !identifier_free(*root, scene.scene_id);
}

// Compares the texts themselves, so create_scene must return these three constants unchanged; a
// reason with anything added would count as a lasting failure.
bool ui_coming_up(StringView reason) { return reason == kNoUi || reason == kNoView || reason == kNoLoader; }

// The order of the tests matters: the instance's memory is read only while the scene is alive and
// its teardown hasn't begun.
bool is_loaded(MovieScene const& scene) {
    return scene.alive && !scene.retire_step_done && read_game<u32>(scene.instance + fields::instance_state) == kLoaded;
}

ErrorOr<void, StringView> put_on_screen(MovieScene& scene) {
    if (scene.on_screen) return {};
    if (!is_loaded(scene)) return StringView("the movie isn't ready yet");
    // The object is made once and kept in the record, where retire_step finds it to destroy it.
    if (scene.on_screen_object == 0) {
        u64 object = game_fn<AllocateFn>(places::game_allocate)(fields::kOnScreenSize);
        if (object == 0) return kOutOfMemory;
        game_fn<ObjectFn>(places::on_screen_init)(object);
        write_game<u64>(object + fields::on_screen_instance, scene.instance);
        write_game<u64>(object + fields::on_screen_link, 0);
        write_game<u32>(object + fields::on_screen_mode, 2);
        for (u32 i = 0; i < 3; ++i) write_game<u8>(object + fields::on_screen_flags + i, 0);
        write_game<float>(object + fields::on_screen_scale, 2.0f);
        scene.on_screen_object = object;
    }
    game_fn<ShowFn>(places::on_screen_show)(scene.on_screen_object, 0);
    scene.on_screen = true;
    return {};
}

// Busy means the movie isn't far enough along and the same call may work later. Refused covers a
// scene that is going away, an unexpected root object, a path with a NUL, and a call the movie
// itself turned down.
CallResult call_root(MovieScene& scene, StringView path, std::span<MovieArg const> args) {
    // A scene on its way out takes no more calls, now or later.
    if (!scene.alive || scene.retire_step_done) return CallResult::Refused;
    if (read_game<u32>(scene.instance + fields::instance_state) != kLoaded) return CallResult::Busy;
    u64 view = read_game<u64>(scene.instance + fields::instance_movie_view);
    if (!is_plausible(view)) return CallResult::Busy;
    u64 object = read_game<u64>(view + fields::movie_view_root);
    if (!is_plausible(object)) return CallResult::Busy;
    // The call below goes through this object's table, so the table must be the expected one
    // first.
    if (read_game<u64>(object) != place_address(places::movie_root_table) || path.contains('\0'))
        return CallResult::Refused;

    // The path copy supplies the ending NUL that a StringView needn't have; it and `values` must
    // outlive the call, which gets bare pointers into both.
    String const path_copy(path);
    GameValues const values(args);
    GameValue result = game_value(game_value_type::none, 0);
    // The store's lock is held around the root call alone; the copies are made before it and the
    // result is given back after it.
    u64 const lock = scene.store_root + fields::store_root_lock;
    game_fn<LockFn>(places::store_lock)(lock);
    bool done = table_fn<RootCallFn>(object, fields::root_call_slot)(object, path_copy.c_str(), &result,
                                                                      values.data(), values.count());
    game_fn<LockFn>(places::store_unlock)(lock);
    // Tests one bit, not the whole type: 0x46, a managed string, is given back, while a plain
    // number, 5, is not.
    if (result.type & game_value_type::managed) game_fn<ReleaseFn>(places::value_release)(&result);
    return done ? CallResult::Done : CallResult::Refused;
}

// Call it until it returns true. The first call takes the scene out of the store and answers
// false, the second frees the instance, slot and handle record, and further calls just answer
// true.
bool retire_step(MovieScene& scene) {
    if (!scene.alive) return true;
    if (!scene.retire_step_done) {
        game_fn<RemoveFn>(places::scene_remove)(scene.scene_id);
        // The on-screen object holds the instance's address, so it has to go in this step, while
        // the instance still exists.
        if (scene.on_screen_object != 0) {
            game_fn<ObjectFn>(places::on_screen_destroy)(scene.on_screen_object);
            scene.on_screen_object = 0;
            scene.on_screen = false;
        }
        scene.retire_step_done = true;
        return false;
    }
    discard_instance(scene.instance, scene.slot, scene.handle_record);
    // Cleared together with `alive`, so that another call can't free the same things twice.
    scene.instance = 0;
    scene.handle_record = nullptr;
    scene.alive = false;
    return true;
}

}  // namespace zarvo
