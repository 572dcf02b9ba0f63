# Fuzz build (clang only, -DZARVO_FUZZ=ON): every fuzz/*_fuzz.cpp becomes a
# libFuzzer target. The framework, the mod and the native fakes are compiled
# under the same sanitizers and coverage as the harnesses, so a fault inside
# them is both found and reported where it happens.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "the fuzz build needs clang with libFuzzer (CMAKE_CXX_COMPILER=clang++-14)")
endif()

# The menu movie the framework embeds, built before the fuzz flags apply:
# its host tool must not be compiled with them.
add_subdirectory(assets)

set(ZARVO_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=undefined)
add_compile_options(-fno-omit-frame-pointer -fno-exceptions -fno-rtti
                    -fsanitize=fuzzer-no-link ${ZARVO_FUZZ_SANITIZERS})

# Objects, not an archive: the framework calls into the mod it links.
file(GLOB ZARVO_FUZZ_HOST_SOURCES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/testing/native_host/*.cpp")
add_library(zarvo_fuzz_code OBJECT ${ZARVO_FRAMEWORK_SOURCES} ${ZARVO_SOUNDTRACK_SOURCES} ${ZARVO_FUZZ_HOST_SOURCES})
target_include_directories(zarvo_fuzz_code PUBLIC ${ZARVO_INCLUDE_DIRS} "${PROJECT_SOURCE_DIR}")
target_link_libraries(zarvo_fuzz_code PRIVATE zarvo::menu_movie)

file(GLOB ZARVO_FUZZ_TARGETS CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/fuzz/*_fuzz.cpp")
foreach(source IN LISTS ZARVO_FUZZ_TARGETS)
    get_filename_component(name "${source}" NAME_WE)
    add_executable(${name} "${source}")
    target_link_libraries(${name} PRIVATE zarvo_fuzz_code)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer ${ZARVO_FUZZ_SANITIZERS})
endforeach()
