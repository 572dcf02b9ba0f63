// Scenes of the embedded GFx movie in the game's own movie store: created
// from memory, put on screen once loaded, called on their root, retired.
// Home thread only.
#pragma once

#include <span>

#include "support/result.h"
#include "support/string.h"

namespace zarvo {

// One argument of a call on a movie's root.
struct MovieArg {
    enum class Kind : u8 { Null, String, Int, Unsigned, Number, Bool };
    Kind kind = Kind::Null;
    StringView text;  // String
    i32 int_value = 0;
    u32 unsigned_value = 0;
    double number = 0;
    bool flag = false;

    static MovieArg null() { return {}; }
    static MovieArg string(StringView text) { return {Kind::String, text, 0, 0, 0, false}; }
    static MovieArg integer(i32 v) { return {Kind::Int, {}, v, 0, 0, false}; }
    static MovieArg unsigned_int(u32 v) { return {Kind::Unsigned, {}, 0, v, 0, false}; }
    static MovieArg real(double v) { return {Kind::Number, {}, 0, 0, v, false}; }
    static MovieArg boolean(bool v) { return {Kind::Bool, {}, 0, 0, 0, v}; }
};

enum class CallResult : u8 { Done, Refused, Busy };

struct MovieScene {
    bool alive = false;
    u32 slot = 0;
    u8 const* movie_bytes = nullptr;
    usize movie_size = 0;
    u32* handle_record = nullptr;  // 12 bytes on the module's heap: name key, handle word, 6
    uptr instance = 0;
    uptr store_root = 0;
    uptr on_screen_object = 0;
    u32 scene_id = 0;
    bool on_screen = false;
    bool retire_step_done = false;
    String name;  // as registered, "{}_r{}" after a rename
};

// The error texts are the fixed sentences the callers log.
ErrorOr<MovieScene, StringView> create_scene(StringView name, u32 ordering);
// A creation failure of a UI still coming up (no store root, view or
// loader yet): a later try may succeed, unlike every other failure.
bool ui_coming_up(StringView reason);
bool is_loaded(MovieScene const& scene);
ErrorOr<void, StringView> put_on_screen(MovieScene& scene);
CallResult call_root(MovieScene& scene, StringView path, std::span<MovieArg const> args);
// Whether a scene made by an earlier copy of the mod is in the store this
// copy sees: the same store root, and until its first teardown step its
// identifier still in use. Only such a scene may be retired here.
bool scene_in_this_store(MovieScene const& scene);
// One teardown step; true once the scene is completely gone.
bool retire_step(MovieScene& scene);

}  // namespace zarvo
