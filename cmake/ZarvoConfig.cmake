# The Zarvo framework as a package for another mod's build:
#
#   find_package(Zarvo 0.2 REQUIRED)          # with -DZarvo_DIR=<checkout>/cmake
#   zarvo_module(my_mod SOURCES my_mod.cpp)   # builds my_mod.dll
#
# or add_subdirectory(<checkout> zarvo) in place of find_package. Configure
# the mod's build with the toolchain file <checkout>/cmake/mingw-w64.cmake:
# the module is a 64-bit Windows DLL. ZARVO_MOVIE_FILE may name an already
# built menu movie (.gfx), so that the build needs no Haxe.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
    message(FATAL_ERROR "Zarvo mods are 64-bit Windows DLLs: configure with "
                        "-DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake")
endif()

include("${CMAKE_CURRENT_LIST_DIR}/zarvo_module.cmake")

if(NOT TARGET zarvo::menu_movie)
    add_subdirectory("${CMAKE_CURRENT_LIST_DIR}/../assets" "${CMAKE_BINARY_DIR}/zarvo-assets")
endif()

set(Zarvo_FOUND TRUE)
