# Native build: the same sources as the DLL, for unit tests, sanitizers and
# benchmarks. Only the assembly entries and the freestanding runtime differ.
# The framework, the fake host and the simulated game, as a mod's tests get
# them (zarvo_framework, zarvo_native_host, zarvo_simulated_game).
include(${CMAKE_CURRENT_LIST_DIR}/zarvo_native.cmake)

# An object library: the framework calls into the mod it links, so the mod's
# objects must be linked whole, not picked from an archive.
add_library(zarvo_soundtrack OBJECT ${ZARVO_SOUNDTRACK_SOURCES})
target_link_libraries(zarvo_soundtrack PUBLIC zarvo_framework)
target_compile_options(zarvo_soundtrack PRIVATE ${ZARVO_NATIVE_FLAGS})

file(GLOB ZARVO_NATIVE_TESTS CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/native/*_test.cpp")
# Line tables only for the test files and for all of the sanitized programs:
# the same code, and reports and backtraces still name file, line and
# inlined callers, for about a quarter less compiling than full debug info.
# The plain build's framework keeps full debug info, for the debugger.
set(ZARVO_LINES_ONLY $<$<CONFIG:RelWithDebInfo>:-g1>)
set_source_files_properties(${ZARVO_NATIVE_TESTS} PROPERTIES COMPILE_OPTIONS ${ZARVO_LINES_ONLY})
add_executable(native_tests ${ZARVO_NATIVE_TESTS} tests/native/one_process_per_test_main.cpp)
target_link_libraries(native_tests PRIVATE zarvo_native_host zarvo_soundtrack GTest::gtest)
# Each test in its own process: the module's state is process-wide (run by
# hand over many tests, the main forks one process per test).
gtest_discover_tests(native_tests TEST_PREFIX "native." DISCOVERY_TIMEOUT 30)

# Literal format patterns are checked while they compile: each broken case of
# the fixture must fail to build, naming its fault; the sound one must build.
add_test(NAME compile.format_strings
         COMMAND ${CMAKE_COMMAND} -DCXX=${CMAKE_CXX_COMPILER} "-DINCLUDE=${PROJECT_SOURCE_DIR}/framework-rt/src"
                 "-DSOURCE=${PROJECT_SOURCE_DIR}/tests/compile/format_strings.cpp"
                 -P "${PROJECT_SOURCE_DIR}/tests/compile/format_strings.cmake")

# A mod author's mistakes that must not build, each named by its message:
# callbacks of the wrong shape, bad literal action names and setting keys.
add_test(NAME compile.mod_mistakes
         COMMAND ${CMAKE_COMMAND} -DCXX=${CMAKE_CXX_COMPILER}
                 -DROOT=${PROJECT_SOURCE_DIR} "-DSOURCE=${PROJECT_SOURCE_DIR}/tests/compile/mod_mistakes.cpp"
                 -P "${PROJECT_SOURCE_DIR}/tests/compile/mod_mistakes.cmake")

# The module link's object check (tools/pe_exports, built here too): a
# global with a constructor or a thread_local is refused by name.
add_subdirectory(tools/pe_exports)
find_program(ZARVO_MINGW_CXX NAMES x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++)
if(ZARVO_MINGW_CXX)
    add_test(NAME compile.startup_code
             COMMAND ${CMAKE_COMMAND} -DCXX=${ZARVO_MINGW_CXX} -DCHECK=$<TARGET_FILE:pe_exports>
                     -DROOT=${PROJECT_SOURCE_DIR} "-DSOURCE=${PROJECT_SOURCE_DIR}/tests/compile/startup_code.cpp" -DWORK=${CMAKE_BINARY_DIR}/compile
                     -P "${PROJECT_SOURCE_DIR}/tests/compile/startup_code.cmake")
endif()

# Benchmarks: programs that print figures (`make bench`), never tests.
add_executable(frame_tick_bench bench/frame_tick_bench.cpp)
target_link_libraries(frame_tick_bench PRIVATE zarvo_native_host zarvo_soundtrack zarvo_simulated_game)

# The simulated game the native tests run the framework against.
target_link_libraries(native_tests PRIVATE zarvo_simulated_game)

# The entry points under ThreadSanitizer: the same sources compiled again
# with -fsanitize=thread, for the concurrent callers of the hook and queue.
add_library(zarvo_tsan_code OBJECT ${ZARVO_FRAMEWORK_SOURCES} ${ZARVO_SOUNDTRACK_SOURCES}
            testing/native_host/fake_host.cpp testing/native_host/fake_loader.cpp testing/native_host/fake_module.cpp
            testing/native_host/fake_audio_windows.cpp testing/native_host/fake_file_search.cpp)
target_include_directories(zarvo_tsan_code PUBLIC ${ZARVO_INCLUDE_DIRS} "${PROJECT_SOURCE_DIR}"
                           "${PROJECT_SOURCE_DIR}/testing/simulated_game")
target_compile_options(zarvo_tsan_code PRIVATE -fsanitize=thread -fno-exceptions -fno-rtti ${ZARVO_LINES_ONLY})
target_compile_definitions(zarvo_tsan_code PRIVATE ZARVO_BUS_LOW_ADDRESSES)
target_link_libraries(zarvo_tsan_code PRIVATE zarvo::menu_movie)
file(GLOB ZARVO_SIM_SOURCES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/testing/simulated_game/*.cpp")
list(FILTER ZARVO_SIM_SOURCES EXCLUDE REGEX "_windows\\.cpp$")
# The simulated game under ThreadSanitizer, compiled once for both programs.
add_library(zarvo_tsan_game OBJECT ${ZARVO_SIM_SOURCES})
target_include_directories(zarvo_tsan_game PRIVATE ${ZARVO_INCLUDE_DIRS} "${PROJECT_SOURCE_DIR}"
                           "${PROJECT_SOURCE_DIR}/testing/simulated_game")
target_compile_options(zarvo_tsan_game PRIVATE -fsanitize=thread ${ZARVO_LINES_ONLY})
target_link_libraries(zarvo_tsan_game PRIVATE GTest::gtest)
add_executable(concurrency_tests tests/concurrency/hook_threads_test.cpp
               $<TARGET_OBJECTS:zarvo_tsan_game> $<TARGET_OBJECTS:zarvo_tsan_code>)
target_include_directories(concurrency_tests PRIVATE ${ZARVO_INCLUDE_DIRS} "${PROJECT_SOURCE_DIR}"
                           "${PROJECT_SOURCE_DIR}/testing/simulated_game")
target_compile_options(concurrency_tests PRIVATE -fsanitize=thread ${ZARVO_LINES_ONLY})
target_compile_definitions(concurrency_tests PRIVATE ZARVO_BUS_LOW_ADDRESSES)
target_link_options(concurrency_tests PRIVATE -fsanitize=thread)
target_link_libraries(concurrency_tests PRIVATE GTest::gtest_main)
add_test(NAME tsan.hook_threads COMMAND concurrency_tests)
set_tests_properties(tsan.hook_threads PROPERTIES ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:exitcode=66")
# The audio backend's queue and answers with its worker, in a process of its
# own (the backend and its function table are process-wide); beside it the
# framework's other threads that take work from the home thread.
add_executable(audio_concurrency_tests tests/concurrency/audio_queue_test.cpp tests/concurrency/file_writer_test.cpp
               $<TARGET_OBJECTS:zarvo_tsan_game> $<TARGET_OBJECTS:zarvo_tsan_code>)
target_include_directories(audio_concurrency_tests PRIVATE ${ZARVO_INCLUDE_DIRS} "${PROJECT_SOURCE_DIR}"
                           "${PROJECT_SOURCE_DIR}/testing/simulated_game")
target_compile_options(audio_concurrency_tests PRIVATE -fsanitize=thread ${ZARVO_LINES_ONLY})
target_link_options(audio_concurrency_tests PRIVATE -fsanitize=thread)
target_link_libraries(audio_concurrency_tests PRIVATE GTest::gtest_main)
add_test(NAME tsan.audio_queue COMMAND audio_concurrency_tests)
set_tests_properties(tsan.audio_queue PROPERTIES ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:exitcode=66")

# store.txt and settings.toml loaded and saved at sizes up to the read limit (`make bench`).
add_executable(storage_bench bench/storage_bench.cpp)
target_link_libraries(storage_bench PRIVATE zarvo_native_host zarvo_soundtrack)

# One incoming call and one bus-events pass over 256 events (`make bench`).
add_executable(bus_bench bench/bus_bench.cpp)
target_link_libraries(bus_bench PRIVATE zarvo_native_host zarvo_soundtrack)

# A tick with 10,000 images on screen, unchanged and after a change (`make bench`).
add_executable(images_bench bench/images_bench.cpp)
target_link_libraries(images_bench PRIVATE zarvo_native_host zarvo_soundtrack zarvo_simulated_game)

# The menu's tick, open and navigated, in the simulated game (`make bench`).
add_executable(menu_bench bench/menu_bench.cpp)
target_link_libraries(menu_bench PRIVATE zarvo_native_host zarvo_soundtrack zarvo_simulated_game)
# Sampled and scanning ticks with event handlers registered (`make bench`).
add_executable(events_bench bench/events_bench.cpp)
target_link_libraries(events_bench PRIVATE zarvo_native_host zarvo_soundtrack zarvo_simulated_game)

# The native suite again under AddressSanitizer (LeakSanitizer included) and
# UndefinedBehaviorSanitizer: the same sources and tests, compiled with both,
# any report failing its test. Deliberate lifetime objects are suppressed by
# name in tests/sanitizers/leaks.supp.
set(ZARVO_ASAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
# Each memory access checked through a call into the ASan runtime instead of
# the check inlined (GCC does that by itself past 7,000 accesses in a
# function): the same checks and reports, a fifth less to compile, the
# test files being long functions full of accesses.
set(ZARVO_ASAN_CHECK_CALLS --param=asan-instrumentation-with-call-threshold=0)
add_executable(native_tests_asan ${ZARVO_NATIVE_TESTS} ${ZARVO_FRAMEWORK_SOURCES} ${ZARVO_SOUNDTRACK_SOURCES}
               testing/native_host/fake_host.cpp testing/native_host/fake_loader.cpp
               testing/native_host/fake_module.cpp testing/native_host/fake_audio_windows.cpp
               testing/native_host/fake_file_search.cpp ${ZARVO_SIM_SOURCES})
target_include_directories(native_tests_asan PRIVATE ${ZARVO_INCLUDE_DIRS} "${PROJECT_SOURCE_DIR}"
                           "${PROJECT_SOURCE_DIR}/testing/simulated_game")
target_compile_options(native_tests_asan PRIVATE ${ZARVO_ASAN_FLAGS} ${ZARVO_ASAN_CHECK_CALLS} -fno-exceptions -fno-rtti
                       ${ZARVO_LINES_ONLY})
target_link_options(native_tests_asan PRIVATE ${ZARVO_ASAN_FLAGS})
target_link_libraries(native_tests_asan PRIVATE zarvo::menu_movie GTest::gtest_main)
target_sources(native_tests_asan PRIVATE tests/sanitizers/sanitizer_options.cpp)
set_source_files_properties(tests/sanitizers/sanitizer_options.cpp PROPERTIES COMPILE_DEFINITIONS
    "ZARVO_LEAK_SUPPRESSIONS=\"${PROJECT_SOURCE_DIR}/tests/sanitizers/leaks.supp\"")
gtest_discover_tests(native_tests_asan TEST_PREFIX "asan." DISCOVERY_TIMEOUT 60)

# The kit's mod test harness on the project's own test mods, as a mod's build
# would use it (zarvo_module and zarvo_add_mod_test of cmake/zarvo_native.cmake).
foreach(mod events exports caller)
    zarvo_module(zarvo_${mod}_mod_native SOURCES "${PROJECT_SOURCE_DIR}/testing/test_mods/${mod}_mod.cpp")
    zarvo_add_mod_test(kit_${mod}_tests MOD zarvo_${mod}_mod_native SOURCES "${PROJECT_SOURCE_DIR}/tests/kit/${mod}_mod_test.cpp")
endforeach()

# A global String in a mod's native tests ends the program with a line
# that names the mistake (the module's own link refuses it by name).
add_executable(global_string_program tests/kit/global_string_program.cpp)
target_link_libraries(global_string_program PRIVATE zarvo_native_host)
add_test(NAME kit.global_string_named COMMAND global_string_program)
set_tests_properties(kit.global_string_named PROPERTIES PASS_REGULAR_EXPRESSION
                     "memory was asked for before the test host was installed: a global or static object")

# A new mod from the template (cmake/new_mod.cmake) builds both ways and
# passes its tests at once.
add_test(NAME kit.new_mod_template
         COMMAND ${CMAKE_COMMAND} -DZARVO=${PROJECT_SOURCE_DIR} -DWORK=${CMAKE_BINARY_DIR}/kit/new-mod
                 -DMOVIE=${CMAKE_BINARY_DIR}/assets/zarvo_menu.gfx -P ${PROJECT_SOURCE_DIR}/tests/kit/new_mod_template.cmake)
# COST (about its seconds on two cores): ctest starts the longest tests first,
# so that the short ones fill the other core around them instead of these
# running alone at the end.
set_tests_properties(kit.new_mod_template PROPERTIES TIMEOUT 900 COST 110)

# Every C++ block of the mod authors' document that is not an excerpt of the
# example compiles as it stands.
add_test(NAME docs.code_blocks
         COMMAND ${CMAKE_COMMAND} -DCXX=${CMAKE_CXX_COMPILER} -DMINGW_CXX=${ZARVO_MINGW_CXX} -DROOT=${PROJECT_SOURCE_DIR}
                 -DWORK=${CMAKE_BINARY_DIR}/kit/doc
                 -P ${PROJECT_SOURCE_DIR}/tests/kit/doc_blocks.cmake)
