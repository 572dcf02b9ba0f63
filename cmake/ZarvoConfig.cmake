# The Zarvo framework as a package for another mod's build:
#
#   find_package(Zarvo 0.2 REQUIRED)          # with -DZarvo_DIR=<checkout>/cmake
#   zarvo_module(my_mod SOURCES my_mod.cpp)   # builds my_mod.dll
#   zarvo_add_mod_test(my_mod_tests MOD my_mod SOURCES my_mod_test.cpp)
#   zarvo_add_mod_wine_test(my_mod_wine_tests MOD my_mod SOURCES my_mod_wine_test.cpp)
#
# or add_subdirectory(<checkout> zarvo) in place of find_package. The same
# CMakeLists builds both ways:
# - configured with the toolchain file <checkout>/cmake/mingw-w64.cmake, the
#   module is a 64-bit Windows DLL, and zarvo_add_mod_wine_test builds the
#   tests that load that DLL under Wine (zarvo/wine_testing.h);
# - configured natively, zarvo_module compiles the mod for this machine and
#   zarvo_add_mod_test builds its tests (zarvo/testing.h) against the
#   simulated game; ctest runs them.
# ZARVO_MOVIE_FILE may name an already built menu movie (.gfx), so that the
# build needs no Haxe.
if(NOT TARGET zarvo::menu_movie)
    # The movie without its own tests: they are the framework build's, and in
    # a mod's build they were compiled and never run.
    block()
        set(BUILD_TESTING OFF)
        add_subdirectory("${CMAKE_CURRENT_LIST_DIR}/../assets" "${CMAKE_BINARY_DIR}/zarvo-assets")
    endblock()
endif()

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    include("${CMAKE_CURRENT_LIST_DIR}/zarvo_module.cmake")
    include("${CMAKE_CURRENT_LIST_DIR}/zarvo_wine_test.cmake")
else()
    include("${CMAKE_CURRENT_LIST_DIR}/zarvo_native.cmake")
endif()

set(Zarvo_FOUND TRUE)
