#include "runtime/unload_scenes.h"

#include "bus/region.h"
#include "engine/game_memory.h"
#include "runtime/player_services.h"
#include "shared/runtime.h"
#include "support/memory.h"

namespace zarvo {

namespace {

static_assert(kLeftScenesCells >= bus_layout::event_entry(bus_layout::kEventCount - 1) + bus_layout::kEventSize);
constexpr u64 kCheck = 0x5A52564F5343454EULL;

constexpr usize kScenesPerRecord = 15;

// What retiring needs of a scene; the movie's bytes belong to the copy
// that is gone and are never used again.
struct LeftScene {
    u32* handle_record;
    uptr instance;
    uptr store_root;
    uptr on_screen_object;
    u32 slot;
    u32 scene_id;
    bool alive;
    bool on_screen;
    bool retire_step_done;
};

struct LeftScenes {
    u64 self;  // the record's own address
    LeftScenes* next;
    usize count;
    LeftScene scenes[kScenesPerRecord];
};

// The records the cells lead to, taken out of them; none for cells that do
// not hold a record's address and its check.
LeftScenes* take_records(u64* cells) {
    // The check is written first and the address last.
    u64 first = __atomic_exchange_n(&cells[0], u64(0), __ATOMIC_ACQUIRE);
    if (first == 0) return nullptr;
    u64 check = __atomic_exchange_n(&cells[1], u64(0), __ATOMIC_ACQUIRE);
    if ((first ^ kCheck) != check || first % alignof(LeftScenes) != 0 || !is_plausible(first))
        return nullptr;
    auto* records = reinterpret_cast<LeftScenes*>(first);
    return records->self == first ? records : nullptr;
}

void put_records(u64* cells, LeftScenes* records) {
    u64 const first = reinterpret_cast<uptr>(records);
    __atomic_store_n(&cells[1], first ^ kCheck, __ATOMIC_RELEASE);
    __atomic_store_n(&cells[0], first, __ATOMIC_RELEASE);
}

LeftScene left_scene(MovieScene const& scene) {
    return LeftScene{scene.handle_record, scene.instance, scene.store_root, scene.on_screen_object,
                     scene.slot,          scene.scene_id, scene.alive,      scene.on_screen,
                     scene.retire_step_done};
}

MovieScene scene_of(LeftScene const& left) {
    MovieScene scene;
    scene.alive = left.alive;
    scene.slot = left.slot;
    scene.handle_record = left.handle_record;
    scene.instance = left.instance;
    scene.store_root = left.store_root;
    scene.on_screen_object = left.on_screen_object;
    scene.scene_id = left.scene_id;
    scene.on_screen = left.on_screen;
    scene.retire_step_done = left.retire_step_done;
    return scene;
}

}  // namespace

bool leave_scenes(Runtime& stopped) {
    Vector<MovieScene> scenes;
    for (Menu& menu : stopped.menus)
        if (menu.scene) {
            scenes.push(std::move(*menu.scene));
            menu.scene.reset();
        }
    if (stopped.image_layer.scene) {
        scenes.push(std::move(*stopped.image_layer.scene));
        stopped.image_layer.scene.reset();
    }
    for (RetiringScene& entry : stopped.shared.services.retiring_scenes) scenes.push(std::move(entry.scene));
    stopped.shared.services.retiring_scenes.clear();

    Optional<BusAttachment> const& bus = stopped.shared.bus.attachment;
    if (!bus) return scenes.is_empty();
    u64* cells = left_scenes_cells(*bus);
    // Records no copy took yet (a copy that stopped before its first
    // frame) stay at the end of the chain.
    LeftScenes* chain = take_records(cells);
    for (usize from = 0; from < scenes.size(); from += kScenesPerRecord) {
        auto* record = make<LeftScenes>();
        record->self = reinterpret_cast<uptr>(record);
        record->next = chain;
        record->count = 0;
        for (usize i = from; i < scenes.size() && record->count < kScenesPerRecord; ++i)
            record->scenes[record->count++] = left_scene(scenes[i]);
        chain = record;
    }
    if (chain != nullptr) put_records(cells, chain);
    return true;
}

void adopt_left_scenes(Runtime& runtime, u64 now_ms) {
    Optional<BusAttachment> const& bus = runtime.shared.bus.attachment;
    if (!bus) return;
    u64* cells = left_scenes_cells(*bus);
    if (__atomic_load_n(&cells[0], __ATOMIC_RELAXED) == 0) return;
    LeftScenes* records = take_records(cells);
    if (records == nullptr) return;
    Exclusive<SharedState> shared(runtime.guard, runtime.shared);
    while (records != nullptr) {
        for (usize i = 0; i < records->count && i < kScenesPerRecord; ++i) {
            MovieScene scene = scene_of(records->scenes[i]);
            // Whatever is not in this store is not ours to touch.
            if (scene_in_this_store(scene)) retire_scene(shared->services, std::move(scene), now_ms);
        }
        LeftScenes* next = records->next;
        destroy(records);
        records = next;
    }
}

}  // namespace zarvo
