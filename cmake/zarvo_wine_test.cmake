# The Wine side of the kit, in a mod's cross build:
#
#   zarvo_add_mod_wine_test(<target> MOD <name> SOURCES <test sources...>)
#
# builds a Windows test program beside <name>.dll that maps a fresh copy of
# the built DLL per test, as a host loader would (zarvo/wine_testing.h), in
# the simulated game, and registers it with ctest to run under Wine
# (testing/wine/run-wine.sh; wine64 must be installed).
include_guard(GLOBAL)
enable_testing()

function(zarvo_add_mod_wine_test target)
    cmake_parse_arguments(ARG "" "MOD" "SOURCES;INCLUDE_DIRS" ${ARGN})
    if(NOT ARG_MOD OR NOT TARGET ${ARG_MOD})
        message(FATAL_ERROR "zarvo_add_mod_wine_test(${target} MOD <name> SOURCES ...): MOD names the "
                            "zarvo_module() whose tests these are")
    endif()
    get_property(checkout GLOBAL PROPERTY ZARVO_CHECKOUT)
    get_filename_component(checkout "${checkout}" ABSOLUTE)
    if(NOT TARGET zarvo_win_host)
        # Only what the test programs need of the test layer is built.
        add_subdirectory("${checkout}/testing/win_host" "${CMAKE_BINARY_DIR}/zarvo-win-host" EXCLUDE_FROM_ALL)
        add_subdirectory("${checkout}/testing/simulated_game" "${CMAKE_BINARY_DIR}/zarvo-simulated-game" EXCLUDE_FROM_ALL)
    endif()
    if(NOT TARGET gtest_main)
        set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
        set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
        add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
    endif()
    add_executable(${target} ${ARG_SOURCES} "${checkout}/tests/wine/module_fixture.cpp")
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
    target_include_directories(${target} PRIVATE "${checkout}/tests/wine" "${checkout}/kit/include" ${ARG_INCLUDE_DIRS})
    target_compile_definitions(${target} PRIVATE "ZARVO_TEST_MODULE=L\"${ARG_MOD}.dll\"")
    target_link_libraries(${target} PRIVATE zarvo_win_host zarvo_simulated_game gtest_main)
    add_dependencies(${target} ${ARG_MOD})
    add_test(NAME ${target} COMMAND "${checkout}/testing/wine/run-wine.sh" "${CMAKE_BINARY_DIR}/${target}.exe"
                                    --gtest_brief=1)
    set_tests_properties(${target} PROPERTIES ENVIRONMENT "ZARVO_WINEPREFIX=${CMAKE_BINARY_DIR}/wine" TIMEOUT 600)
endfunction()

# The native tests are built by the native configuration of the same project.
function(zarvo_add_mod_test)
endfunction()
