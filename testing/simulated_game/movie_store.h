// The game's movie store in the simulated game: the store root with its
// views and lock, the store object with its slots, the movie loader, the
// game's allocator, movie instances, scene and on-screen objects, and the
// root object whose function table takes calls on a movie's root. Every
// root call is recorded with its arguments decoded; what the framework
// passes wrongly goes to the game's violations().
//
// Joins the running SimulatedGame and must end before it. One store at a
// time; until one is made, the game's UI is not up (the root reads null).
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace zarvo::sim {

class SimulatedGame;

// One argument of a root call as the movie received it: null, bool, int,
// unsigned, number or string.
using MovieValue = std::variant<std::monostate, bool, std::int32_t, std::uint32_t, double, std::string>;

struct RootCall {
    std::string movie;  // the name the movie was loaded under
    std::uint32_t scene_id;
    std::string path;
    std::vector<MovieValue> args;
    bool answered;  // what the root function returned
};

// null, true, -3, 4u, 2.5, "text" (tab, line feed and quote escaped).
std::string describe(MovieValue const& value);
// root.zarvo_set("Menu", null, "1/3", ..., 2, "")
std::string describe(RootCall const& call);

// A view of the game's UI; `present` false leaves its pointer null,
// `has_record` false the pointer to its size record.
struct MovieView {
    float width;
    float height;
    bool present = true;
    bool has_record = true;
};

// The places of the store, for call counts and the order of calls.
enum class StorePlace : std::uint8_t {
    Lookup,
    Describe,
    Load,
    NameKey,
    ReserveSlot,
    SlotEntry,
    GiveBackSlot,
    Allocate,
    ConstructInstance,
    DestroyInstance,
    SceneInit,
    Attach,
    AddScene,
    RemoveScene,
    OnScreenInit,
    Show,
    OnScreenDestroy,
    Lock,
    Unlock,
    RootCall,
    Release,
    Count,
};
char const* store_place_name(StorePlace place);

// How a loaded scene's way to its root can be broken.
enum class RootBreak : std::uint8_t { NoMovieView, NoRootObject, WrongRootType };

struct SceneInfo {
    std::uint32_t id;
    std::string movie;
    std::uint32_t slot;
    std::uint64_t instance;
    float width;  // the UI size the instance was constructed with
    float height;
    bool in_store;
    bool loaded;
    bool on_screen;
    bool instance_destroyed;
};

class MovieStore {
public:
    explicit MovieStore(SimulatedGame& game);
    ~MovieStore();
    MovieStore(MovieStore const&) = delete;
    MovieStore& operator=(MovieStore const&) = delete;

    // The store as the game has it once its UI is up: a root with one
    // 1920 x 1080 view, the store object of the expected type and not full,
    // a loader, allocations that succeed.
    void set_root_present(bool present);
    // The root reads null once the identifiers were looked up this many
    // more times (the UI going down while a scene is being made).
    void drop_root_after_lookups(int lookups);
    void set_wrong_store_type(bool wrong);
    void set_full_flag(std::int32_t value);  // -2 means full
    void set_views(std::vector<MovieView> const& views);
    void set_loader_present(bool present);
    void fail_load(bool failing = true);
    void fail_slots(bool failing = true);  // reservations give no slot
    // Allocations of exactly this size answer null.
    void fail_allocation(std::uint64_t size, bool failing = true);
    void refuse_scenes(bool refusing = true);
    // The identifier reads as taken by another scene once it has been
    // looked up `free_lookups` more times.
    void take_identifier(std::uint32_t id, int free_lookups = 0);

    // Scenes.
    std::vector<SceneInfo> scenes() const;
    // The game has loaded the scene's movie: its state word reads 1 and the
    // way to its root object is there.
    void set_loaded(std::uint32_t scene_id, bool loaded = true);
    void break_root(std::uint32_t scene_id, RootBreak how);
    // What the root function answers and the type word of its result
    // (bit 0x40: the game holds something for it until it is released).
    void set_root_answer(bool answer);
    void set_result_type(std::uint32_t type);

    std::vector<RootCall> root_calls() const;
    void clear_root_calls();
    std::vector<std::uint32_t> lookups() const;  // identifiers, in call order
    std::vector<StorePlace> call_log() const;
    void clear_call_log();
    std::uint64_t calls(StorePlace place) const;

    // Resources the framework holds in the game.
    std::uint32_t reserved_slots() const;
    std::uint32_t live_instances() const;
    std::uint32_t unreleased_results() const;
    int lock_depth() const;

    std::uint64_t root() const;

private:
    std::uint64_t base_;
};

}  // namespace zarvo::sim
