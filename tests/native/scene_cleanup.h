// Scenes still on screen at a test's end go back to the game, as an unload
// would take them, so that the sanitized suite sees no leak.
#pragma once

#include "menu/menu.h"
#include "shared/runtime.h"
#include "sys/movie_scene.h"

namespace zarvo::testing {

inline void retire_scenes_of(Runtime& runtime) {
    auto retire = [](MovieScene& scene) {
        for (int step = 0; step < 2 && !retire_step(scene); ++step) {
        }
    };
    for (Menu& menu : runtime.menus)
        if (menu.scene) retire(*menu.scene);
    if (runtime.image_layer.scene) retire(*runtime.image_layer.scene);
}

}  // namespace zarvo::testing
