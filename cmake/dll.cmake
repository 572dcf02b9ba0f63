# The shipped module: freestanding objects linked by lld-link with no entry,
# no import table and only the exports of the .def file (zarvo_module(),
# the same function another mod's build uses).
include(${CMAKE_CURRENT_LIST_DIR}/zarvo_module.cmake)

# The menu movie the module embeds (zarvo::menu_movie).
add_subdirectory(assets)

zarvo_module(zarvo_velmora SOURCES ${ZARVO_SOUNDTRACK_SOURCES} INCLUDE_DIRS "${PROJECT_SOURCE_DIR}/soundtrack/src")

# Most of the module runs once (start, configuration, unload, menu pages,
# rare log lines) and is compiled for size; the code a frame or the chase
# timer runs keeps -O2.
set(ZARVO_FRAME_PATH_SOURCES
    framework-rt/src/support/memory.cpp
    framework-rt/src/engine/entity_pools.cpp
    framework-rt/src/engine/game_access.cpp
    framework-rt/src/engine/game_memory.cpp
    framework-rt/src/sys/movie_scene.cpp
    framework-rt/src/sys/movie_values.cpp
    framework-rt/src/bus/bus.cpp
    framework-rt/src/bus/values.cpp
    framework-rt/src/win32/input.cpp
    framework-rt/src/win32/system_functions.cpp
    framework-core/src/runtime/action_queue.cpp
    framework-core/src/runtime/bus_events.cpp
    framework-core/src/runtime/bus_slot.cpp
    framework-core/src/runtime/entry_points.cpp
    framework-core/src/shared/frame_input.cpp
    framework-core/src/runtime/frame_tick.cpp
    framework-core/src/runtime/hotkeys.cpp
    framework-core/src/schedule/timers.cpp
    framework-core/src/menu/menu.cpp
    framework-core/src/menu/menu_input.cpp
    framework-core/src/menu/menu_movie.cpp
    framework-core/src/menu/image_layer.cpp
    framework-core/src/events/entity_events.cpp
    framework-core/src/events/event_derivation.cpp
    framework-core/src/events/game_events.cpp
    framework-core/src/events/player_snapshot.cpp
    framework-core/src/shared/zone.cpp
    soundtrack/src/lib/chase_controller.cpp
    soundtrack/src/audio_backend/audio_backend.cpp)
list(TRANSFORM ZARVO_FRAME_PATH_SOURCES PREPEND "${PROJECT_SOURCE_DIR}/")
target_compile_options(zarvo_framework_objects PRIVATE $<$<CONFIG:Release>:-Os>)
target_compile_options(zarvo_velmora_objects PRIVATE $<$<CONFIG:Release>:-Os>)
set_source_files_properties(${ZARVO_FRAME_PATH_SOURCES} PROPERTIES COMPILE_OPTIONS $<$<CONFIG:Release>:-O2>)

# Test modules: the same framework with small test mods in place of the
# soundtrack, for what the soundtrack does not exercise.
zarvo_module(zarvo_test_startup SOURCES "${PROJECT_SOURCE_DIR}/testing/test_mods/startup_mod.cpp")
zarvo_module(zarvo_test_empty SOURCES "${PROJECT_SOURCE_DIR}/testing/test_mods/empty_mod.cpp")
zarvo_module(zarvo_test_frames SOURCES "${PROJECT_SOURCE_DIR}/testing/test_mods/frames_mod.cpp")
zarvo_module(zarvo_test_events SOURCES "${PROJECT_SOURCE_DIR}/testing/test_mods/events_mod.cpp")
zarvo_module(zarvo_test_exports SOURCES "${PROJECT_SOURCE_DIR}/testing/test_mods/exports_mod.cpp")
zarvo_module(zarvo_test_caller SOURCES "${PROJECT_SOURCE_DIR}/testing/test_mods/caller_mod.cpp")
zarvo_module(zarvo_test_overlay SOURCES "${PROJECT_SOURCE_DIR}/testing/test_mods/overlay_mod.cpp")

# The Windows test host and the tests that run the real DLL under Wine, all
# beside the DLL they map.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
add_subdirectory(testing/win_host)

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)

file(GLOB ZARVO_WINE_TESTS CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/wine/*_test.cpp")
add_executable(wine_tests ${ZARVO_WINE_TESTS} "${PROJECT_SOURCE_DIR}/tests/wine/module_fixture.cpp")
target_include_directories(wine_tests PRIVATE "${PROJECT_SOURCE_DIR}/tests/wine" "${PROJECT_SOURCE_DIR}")  # root: testing/audio/tone.h
target_link_libraries(wine_tests PRIVATE zarvo_win_host gtest_main)
# The tests map the DLL that sits beside them.
add_dependencies(wine_tests zarvo_velmora zarvo_test_startup zarvo_test_empty zarvo_test_frames zarvo_test_events
                 zarvo_test_exports zarvo_test_caller zarvo_test_overlay)

# The framework's own code compiled into a Windows test program, for the
# parts that need real Windows to prove: the loaded-module walk against the
# real system modules, and file operations on real files.
add_library(zarvo_framework_win OBJECT ${ZARVO_FRAMEWORK_SOURCES} ${ZARVO_SOUNDTRACK_SOURCES})
target_include_directories(zarvo_framework_win PUBLIC ${ZARVO_INCLUDE_DIRS})
target_link_libraries(zarvo_framework_win PRIVATE zarvo::menu_movie)
# The players' doctor is built from these objects: source paths relative to
# the checkout, so its bytes do not depend on where the checkout is.
target_compile_options(zarvo_framework_win PRIVATE -fno-exceptions -fno-rtti -Wall -Wextra -Werror
                       "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=")

file(GLOB ZARVO_WINUNIT_TESTS CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/winunit/*_test.cpp")
add_executable(win_unit_tests ${ZARVO_WINUNIT_TESTS} "${PROJECT_SOURCE_DIR}/tests/winunit/windows_host.cpp"
                              $<TARGET_OBJECTS:zarvo_framework_win>)
target_include_directories(win_unit_tests PRIVATE ${ZARVO_INCLUDE_DIRS} "${PROJECT_SOURCE_DIR}/tests/winunit")
target_link_libraries(win_unit_tests PRIVATE zarvo_win_host gtest_main)

# The simulated game, for the Windows test programs and the demo host.
add_subdirectory(testing/simulated_game)
target_link_libraries(wine_tests PRIVATE zarvo_simulated_game)
target_link_libraries(win_unit_tests PRIVATE zarvo_simulated_game)
target_link_libraries(zarvo_demo_host PRIVATE zarvo_simulated_game)

# Track-library scan benchmark (prints figures, not a test): a rescan of
# 10,000 files beside the bare folder walk, run under Wine.
add_executable(track_scan_bench "${PROJECT_SOURCE_DIR}/bench/track_scan_bench.cpp" $<TARGET_OBJECTS:zarvo_framework_win>)
target_include_directories(track_scan_bench PRIVATE ${ZARVO_INCLUDE_DIRS})
target_link_libraries(track_scan_bench PRIVATE zarvo_win_host)
# settings.toml and store.txt of 16 MiB loaded and saved under Wine, through
# real files and the process heap (prints figures, not a test).
add_executable(storage_bench_wine "${PROJECT_SOURCE_DIR}/bench/storage_bench_wine.cpp" $<TARGET_OBJECTS:zarvo_framework_win>)
target_include_directories(storage_bench_wine PRIVATE ${ZARVO_INCLUDE_DIRS} "${PROJECT_SOURCE_DIR}")
target_link_libraries(storage_bench_wine PRIVATE zarvo_win_host zarvo_simulated_game)
# The audio tests' tone (testing/audio/tone.h).
target_include_directories(win_unit_tests PRIVATE "${PROJECT_SOURCE_DIR}")

add_executable(tick_bench_wine "${PROJECT_SOURCE_DIR}/bench/tick_bench_wine.cpp")
target_link_libraries(tick_bench_wine PRIVATE zarvo_win_host zarvo_simulated_game)
add_executable(broken_track_bench_wine "${PROJECT_SOURCE_DIR}/bench/broken_track_bench_wine.cpp")
target_link_libraries(broken_track_bench_wine PRIVATE zarvo_win_host zarvo_simulated_game)
add_executable(chase_frames_bench_wine "${PROJECT_SOURCE_DIR}/bench/chase_frames_bench_wine.cpp")
target_link_libraries(chase_frames_bench_wine PRIVATE zarvo_win_host zarvo_simulated_game)
target_include_directories(chase_frames_bench_wine PRIVATE "${PROJECT_SOURCE_DIR}")

# A stand-in xinput1_4.dll for the pad tests, in a folder of its own so that
# it shadows nothing: the tests load it by full path.
add_library(xinput_standin SHARED "${PROJECT_SOURCE_DIR}/testing/win_host/xinput_standin.cpp")
set_target_properties(xinput_standin PROPERTIES OUTPUT_NAME xinput1_4 PREFIX ""
                      RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/xinput_standin")
target_compile_options(xinput_standin PRIVATE -Wall -Wextra -Werror)
target_link_options(xinput_standin PRIVATE -static-libgcc -static-libstdc++)
add_dependencies(wine_tests xinput_standin)

# The players' checking tool (tools/doctor), beside the DLL.
add_subdirectory(tools/doctor)

# The players' zarvo.toml beside the Wine tests that start the DLL with it.
configure_file("${PROJECT_SOURCE_DIR}/package/zarvo.toml" "${CMAKE_BINARY_DIR}/package/zarvo.toml" COPYONLY)
add_dependencies(wine_tests velmora-doctor)

# A stand-in winmm.dll whose MCI open hangs, for the unload-while-hung test:
# loaded by full path by a test process of its own.
add_library(winmm_standin SHARED "${PROJECT_SOURCE_DIR}/testing/win_host/winmm_standin.cpp")
set_target_properties(winmm_standin PROPERTIES OUTPUT_NAME winmm PREFIX ""
                      RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/winmm_standin")
target_compile_options(winmm_standin PRIVATE -Wall -Wextra -Werror)
target_link_options(winmm_standin PRIVATE -static)
add_dependencies(wine_tests winmm_standin)

# The frames soak (tests/soak): the real DLL's hook from two threads and the
# queue from a third, with the census of heap, threads and handles.
add_executable(frames_soak "${PROJECT_SOURCE_DIR}/tests/soak/frames_soak.cpp")
target_include_directories(frames_soak PRIVATE "${PROJECT_SOURCE_DIR}")
target_link_libraries(frames_soak PRIVATE zarvo_win_host zarvo_simulated_game)

# The hostile-peer soak (tests/soak): the shipped DLL and two test mods on the
# region while a peer thread writes into it at random.
add_executable(hostile_peer_soak "${PROJECT_SOURCE_DIR}/tests/soak/hostile_peer_soak.cpp")
target_include_directories(hostile_peer_soak PRIVATE "${PROJECT_SOURCE_DIR}")
target_link_libraries(hostile_peer_soak PRIVATE zarvo_win_host zarvo_simulated_game)
add_dependencies(hostile_peer_soak zarvo_velmora zarvo_test_exports zarvo_test_caller)
