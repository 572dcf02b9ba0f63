# The framework and the mods, compiled both into the DLL and natively.
# Paths are relative to this checkout, so another mod's build that includes
# this file (cmake/ZarvoConfig.cmake) gets the same lists.
get_filename_component(ZARVO_SOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
# sys/embedded_movie.cpp includes the movie's generated header: every target
# compiling the framework links zarvo::menu_movie (assets/).
set(ZARVO_FRAMEWORK_SOURCES
    framework-rt/src/support/ascii.cpp
    framework-rt/src/support/float_text.cpp
    framework-rt/src/support/format.cpp
    framework-rt/src/support/memory.cpp
    framework-rt/src/support/string.cpp
    framework-rt/src/support/string_view.cpp
    framework-rt/src/support/utf.cpp
    framework-rt/src/support/white_space.cpp
    framework-rt/src/config/config.cpp
    framework-rt/src/config/parse.cpp
    framework-rt/src/config/settings.cpp
    framework-rt/src/error/error.cpp
    framework-rt/src/engine/command_args.cpp
    framework-rt/src/engine/entity_pools.cpp
    framework-rt/src/engine/game_access.cpp
    framework-rt/src/engine/game_memory.cpp
    framework-rt/src/engine/notification.cpp
    framework-rt/src/engine/player_service_calls.cpp
    framework-rt/src/keys/key_binding.cpp
    framework-rt/src/keys/key_names.cpp
    framework-rt/src/link/link.cpp
    framework-rt/src/log/clock.cpp
    framework-rt/src/log/fatal.cpp
    framework-rt/src/log/log.cpp
    framework-rt/src/sys/files.cpp
    framework-rt/src/sys/game_folder.cpp
    framework-rt/src/sys/embedded_movie.cpp
    framework-rt/src/sys/movie_scene.cpp
    framework-rt/src/sys/movie_values.cpp
    framework-rt/src/bus/region.cpp
    framework-rt/src/bus/region_lock.cpp
    framework-rt/src/win32/function_lookup.cpp
    framework-rt/src/win32/thread_functions.cpp
    framework-rt/src/win32/focus_watch.cpp
    framework-rt/src/bus/bus.cpp
    framework-rt/src/bus/commands.cpp
    framework-rt/src/bus/values.cpp
    framework-rt/src/win32/game_imports.cpp
    framework-rt/src/win32/input.cpp
    framework-rt/src/win32/loaded_modules.cpp
    framework-rt/src/win32/process_block.cpp
    framework-rt/src/win32/system_functions.cpp
    framework-core/src/runtime/action_queue.cpp
    framework-core/src/runtime/entry_points.cpp
    framework-core/src/shared/frame_input.cpp
    framework-core/src/runtime/frame_tick.cpp
    framework-core/src/runtime/lifecycle.cpp
    framework-core/src/shared/mod_context.cpp
    framework-core/src/runtime/mod_context_settings.cpp
    framework-core/src/runtime/mod_context_store.cpp
    framework-core/src/runtime/mod_context_prompt.cpp
    framework-core/src/runtime/mod_context_images.cpp
    framework-core/src/runtime/mod_context_zones.cpp
    framework-core/src/runtime/mod_context_bus.cpp
    framework-core/src/shared/mod_definition.cpp
    framework-core/src/runtime/mod_definition_events.cpp
    framework-core/src/runtime/mod_definition_entities.cpp
    framework-core/src/shared/action_registry.cpp
    framework-core/src/shared/key_presses.cpp
    framework-core/src/runtime/hotkeys.cpp
    framework-core/src/schedule/timers.cpp
    framework-core/src/storage/file_writer.cpp
    framework-core/src/storage/saved_settings.cpp
    framework-core/src/storage/store.cpp
    framework-core/src/runtime/start.cpp
    framework-core/src/runtime/unload.cpp
    framework-core/src/runtime/unload_scenes.cpp
    framework-core/src/menu/menu.cpp
    framework-core/src/menu/menu_input.cpp
    framework-core/src/menu/menu_movie.cpp
    framework-core/src/shared/game_event.cpp
    framework-core/src/shared/zone.cpp
    framework-core/src/events/player_snapshot.cpp
    framework-core/src/events/event_derivation.cpp
    framework-core/src/events/game_events.cpp
    framework-core/src/events/entity_events.cpp
    framework-core/src/runtime/player_services.cpp
    framework-core/src/runtime/character_services.cpp
    framework-core/src/runtime/world_services.cpp
    framework-core/src/runtime/entity_services.cpp
    framework-core/src/profile/profiler.cpp
    framework-core/src/runtime/bus_slot.cpp
    framework-core/src/runtime/bus_events.cpp
    framework-core/src/runtime/incoming_call.cpp
    framework-core/src/runtime/exports.cpp
    framework-core/src/menu/prompt.cpp
    framework-core/src/menu/image_layer.cpp
)
list(TRANSFORM ZARVO_FRAMEWORK_SOURCES PREPEND "${ZARVO_SOURCE_ROOT}/")

set(ZARVO_SOUNDTRACK_SOURCES
    soundtrack/src/lib/package.cpp
    soundtrack/src/lib/definition.cpp
    soundtrack/src/lib/chase_controller.cpp
    soundtrack/src/lib/audio_failure.cpp
    soundtrack/src/lib/settings.cpp
    soundtrack/src/windows/mod_system_functions.cpp
    soundtrack/src/audio_backend/mci.cpp
    soundtrack/src/audio_backend/audio_backend.cpp
    soundtrack/src/lib/track_paths.cpp
    soundtrack/src/lib/base_folder.cpp
    soundtrack/src/lib/music_folder.cpp
    soundtrack/src/lib/track_scan.cpp
    soundtrack/src/lib/track_library.cpp
    soundtrack/src/lib/menu_pages.cpp
)
list(TRANSFORM ZARVO_SOUNDTRACK_SOURCES PREPEND "${ZARVO_SOURCE_ROOT}/")

# Only the shipped DLL: the assembly entries and the bits of C++ runtime a
# freestanding module must bring itself.
set(ZARVO_WIN64_SOURCES
    framework-core/src/runtime/win64/input_hook.S
    framework-core/src/runtime/win64/forwarders.S
    framework-core/src/runtime/win64/freestanding.cpp
)
list(TRANSFORM ZARVO_WIN64_SOURCES PREPEND "${ZARVO_SOURCE_ROOT}/")

set(ZARVO_INCLUDE_DIRS
    "${ZARVO_SOURCE_ROOT}/framework-rt/src"
    "${ZARVO_SOURCE_ROOT}/framework-core/src"
    "${ZARVO_SOURCE_ROOT}/soundtrack/src"
    "${ZARVO_SOURCE_ROOT}/kit/include"
)
