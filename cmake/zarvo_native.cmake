# The native side of the kit: the framework compiled for this machine, the
# project's test layer (fake host, simulated game with its movie store) and
# the mod test harness over them (kit/include/zarvo/testing.h).
#
#   zarvo_module(<name> SOURCES <mod sources...> [INCLUDE_DIRS <dirs...>])
#       natively: the mod's objects, for its tests (no DLL)
#   zarvo_add_mod_test(<target> MOD <name> SOURCES <test sources...>)
#       a GoogleTest program of the mod's tests, each test a ctest case run
#       in a process of its own
#
# Used by this checkout's native build and by a mod's own build configured
# without the cross toolchain.
include_guard(GLOBAL)
include("${CMAKE_CURRENT_LIST_DIR}/sources.cmake")
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

set(ZARVO_NATIVE_FLAGS -Wall -Wextra -Werror -fno-exceptions -fno-rtti)

add_library(zarvo_framework STATIC ${ZARVO_FRAMEWORK_SOURCES})
target_include_directories(zarvo_framework PUBLIC ${ZARVO_INCLUDE_DIRS})
target_link_libraries(zarvo_framework PRIVATE zarvo::menu_movie)
target_compile_options(zarvo_framework PRIVATE ${ZARVO_NATIVE_FLAGS})
target_compile_features(zarvo_framework PUBLIC cxx_std_20)

add_library(zarvo_native_host STATIC
    "${ZARVO_SOURCE_ROOT}/testing/native_host/fake_host.cpp" "${ZARVO_SOURCE_ROOT}/testing/native_host/fake_loader.cpp"
    "${ZARVO_SOURCE_ROOT}/testing/native_host/fake_module.cpp"
    "${ZARVO_SOURCE_ROOT}/testing/native_host/fake_audio_windows.cpp"
    "${ZARVO_SOURCE_ROOT}/testing/native_host/fake_file_search.cpp")
target_include_directories(zarvo_native_host PUBLIC "${ZARVO_SOURCE_ROOT}")
target_link_libraries(zarvo_native_host PUBLIC zarvo_framework)

if(NOT TARGET zarvo_simulated_game)
    add_subdirectory("${ZARVO_SOURCE_ROOT}/testing/simulated_game" "${CMAKE_BINARY_DIR}/zarvo-simulated-game")
endif()

# The harness: a fixture over the layer above, and the main that gives each
# test a process of its own (the module's state is process-wide).
add_library(zarvo_mod_testing STATIC "${ZARVO_SOURCE_ROOT}/kit/testing/mod_test_game.cpp"
                                     "${ZARVO_SOURCE_ROOT}/tests/native/one_process_per_test_main.cpp")
target_link_libraries(zarvo_mod_testing PUBLIC zarvo_native_host zarvo_simulated_game GTest::gtest)

function(zarvo_module name)
    cmake_parse_arguments(ARG "" "" "SOURCES;INCLUDE_DIRS" ${ARGN})
    # An object library: the framework calls into the mod it links, so the
    # mod's objects are linked whole, not picked from an archive.
    add_library(${name} OBJECT ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${ARG_INCLUDE_DIRS})
    target_link_libraries(${name} PUBLIC zarvo_framework)
    target_compile_options(${name} PRIVATE ${ZARVO_NATIVE_FLAGS})
endfunction()

function(zarvo_add_mod_test target)
    cmake_parse_arguments(ARG "" "MOD" "SOURCES;INCLUDE_DIRS" ${ARGN})
    if(NOT ARG_MOD OR NOT TARGET ${ARG_MOD})
        message(FATAL_ERROR "zarvo_add_mod_test(${target} MOD <name> SOURCES ...): MOD names the "
                            "zarvo_module() whose tests these are")
    endif()
    add_executable(${target} ${ARG_SOURCES})
    target_include_directories(${target} PRIVATE ${ARG_INCLUDE_DIRS})
    target_link_libraries(${target} PRIVATE ${ARG_MOD} zarvo_mod_testing)
    gtest_discover_tests(${target} TEST_PREFIX "${target}." DISCOVERY_TIMEOUT 30)
endfunction()

# Tests of the built DLL under Wine come from the cross configuration.
function(zarvo_add_mod_wine_test)
endfunction()
