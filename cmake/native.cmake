# Native build: the same sources as the DLL, for unit tests, sanitizers and
# benchmarks. Only the assembly entries and the freestanding runtime differ.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

set(ZARVO_NATIVE_FLAGS -Wall -Wextra -Werror -fno-exceptions -fno-rtti)

add_library(zarvo_framework STATIC ${ZARVO_FRAMEWORK_SOURCES})
target_include_directories(zarvo_framework PUBLIC ${ZARVO_INCLUDE_DIRS})
target_compile_options(zarvo_framework PRIVATE ${ZARVO_NATIVE_FLAGS})

# An object library: the framework calls into the mod it links, so the mod's
# objects must be linked whole, not picked from an archive.
add_library(zarvo_soundtrack OBJECT ${ZARVO_SOUNDTRACK_SOURCES})
target_link_libraries(zarvo_soundtrack PUBLIC zarvo_framework)
target_compile_options(zarvo_soundtrack PRIVATE ${ZARVO_NATIVE_FLAGS})

add_library(zarvo_native_host STATIC testing/native_host/fake_host.cpp testing/native_host/fake_loader.cpp
    testing/native_host/fake_module.cpp)
target_include_directories(zarvo_native_host PUBLIC "${PROJECT_SOURCE_DIR}")
target_link_libraries(zarvo_native_host PUBLIC zarvo_framework)

file(GLOB ZARVO_NATIVE_TESTS CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/native/*_test.cpp")
add_executable(native_tests ${ZARVO_NATIVE_TESTS})
target_link_libraries(native_tests PRIVATE zarvo_native_host zarvo_soundtrack GTest::gtest_main)
# Each test in its own process: the module's state is process-wide.
gtest_discover_tests(native_tests TEST_PREFIX "native." DISCOVERY_TIMEOUT 30)

# Benchmarks: programs that print figures (`make bench`), never tests.
add_executable(frame_tick_bench bench/frame_tick_bench.cpp)
target_link_libraries(frame_tick_bench PRIVATE zarvo_native_host zarvo_soundtrack)

# The simulated game the native tests run the framework against.
add_subdirectory(testing/simulated_game)
target_link_libraries(native_tests PRIVATE zarvo_simulated_game)
