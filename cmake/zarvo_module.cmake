# zarvo_module(<name> SOURCES <mod sources...> [INCLUDE_DIRS <dirs...>])
# builds <name>.dll in the top build folder: the framework plus one mod,
# freestanding objects linked by lld-link with no entry, no import table and
# only the module's exports. Needs the mingw-w64 toolchain
# (cmake/mingw-w64.cmake) and the menu movie target zarvo::menu_movie.
#
# Callable from any folder of the build, also from a mod's own build that
# took the framework with add_subdirectory or find_package: the source lists
# are read again from this checkout at each call.
enable_language(ASM)

set_property(GLOBAL PROPERTY ZARVO_CHECKOUT "${CMAKE_CURRENT_LIST_DIR}/..")

find_program(LLD_LINK lld-link REQUIRED)
if(NOT ZARVO_LIBGCC)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
                    OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(ZARVO_LIBGCC "${libgcc}" CACHE INTERNAL "static libgcc for 128-bit division and stack probes")
endif()

# lld-link writes the export table with ordinal base 0 and an empty entry 0;
# host loaders and tools expect base 1 and no hole, so every module passes
# through tools/pe_exports after linking (built with the host's compiler).
set(ZARVO_HOST_CXX "c++" CACHE STRING "Host C++ compiler for the build's own tools when cross-compiling")
if(NOT TARGET zarvo_pe_exports_host)
    include(ExternalProject)
    set(ZARVO_PE_EXPORTS_DIR "${CMAKE_BINARY_DIR}/pe_exports" CACHE INTERNAL "the post-link tool's build folder")
    ExternalProject_Add(zarvo_pe_exports_host
        SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/../tools/pe_exports"
        BINARY_DIR "${ZARVO_PE_EXPORTS_DIR}"
        CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=${ZARVO_HOST_CXX}
        INSTALL_COMMAND ""
        BUILD_ALWAYS ON
        BUILD_BYPRODUCTS "${ZARVO_PE_EXPORTS_DIR}/pe_exports")
endif()

# Freestanding compile settings for one object library of a module; extra
# arguments are further include folders.
function(zarvo_freestanding_objects target)
    set(freestanding -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-stack-protector
                     -fno-use-cxa-atexit -mpopcnt -fno-ident)
    target_include_directories(${target} PRIVATE
        "${ZARVO_SOURCE_ROOT}/framework-rt/src" "${ZARVO_SOURCE_ROOT}/framework-core/src"
        "${ZARVO_SOURCE_ROOT}/kit/include" ${ARGN})
    target_link_libraries(${target} PRIVATE zarvo::menu_movie)
    target_compile_features(${target} PRIVATE cxx_std_20)
    target_compile_options(${target} PRIVATE
        $<$<COMPILE_LANGUAGE:CXX>:${freestanding} -Wall -Wextra -Werror>
        # Source paths in failure messages relative to the checkout: the same
        # commit gives the same bytes wherever it is built.
        "-ffile-prefix-map=${ZARVO_SOURCE_ROOT}/=")
endfunction()

function(zarvo_module name)
    cmake_parse_arguments(ARG "" "" "SOURCES;INCLUDE_DIRS" ${ARGN})
    get_property(checkout GLOBAL PROPERTY ZARVO_CHECKOUT)
    include("${checkout}/cmake/sources.cmake")

    # The framework's objects are the same for every module of a build:
    # compiled once, linked into each.
    # The module takes them from an archive: only the objects something
    # references come in, so a mod pays for the parts it uses (lld-link's
    # -opt:ref keeps every section of an object given to it directly). The
    # entries come in through the module's exports.
    if(NOT TARGET zarvo_framework_objects)
        add_library(zarvo_framework_objects OBJECT ${ZARVO_FRAMEWORK_SOURCES} ${ZARVO_WIN64_SOURCES})
        zarvo_freestanding_objects(zarvo_framework_objects)
        add_library(zarvo_framework STATIC $<TARGET_OBJECTS:zarvo_framework_objects>)
    endif()
    add_library(${name}_objects OBJECT ${ARG_SOURCES})
    zarvo_freestanding_objects(${name}_objects ${ARG_INCLUDE_DIRS})
    set(def "${ZARVO_SOURCE_ROOT}/framework-core/src/runtime/win64/zarvo_module.def")
    add_custom_command(
        OUTPUT "${CMAKE_BINARY_DIR}/${name}.dll"
        # Globals with constructors and thread_locals first: nothing would
        # run their set-up, and named here they are easy to find.
        COMMAND "${ZARVO_PE_EXPORTS_DIR}/pe_exports" --check-objects $<TARGET_OBJECTS:zarvo_framework_objects>
                $<TARGET_OBJECTS:${name}_objects>
        # -Brepro: a time stamp made from the contents, not the clock.
        COMMAND ${LLD_LINK} -lldmingw -dll -noentry -nodefaultlib -machine:x64 -dynamicbase -Brepro
                -highentropyva -nxcompat -opt:ref -def:${def} -implib:${name}.lib
                -out:${CMAKE_BINARY_DIR}/${name}.dll $<TARGET_OBJECTS:${name}_objects>
                $<TARGET_FILE:zarvo_framework> ${ZARVO_LIBGCC}
        COMMAND "${ZARVO_PE_EXPORTS_DIR}/pe_exports" "${CMAKE_BINARY_DIR}/${name}.dll"
        DEPENDS zarvo_framework $<TARGET_FILE:zarvo_framework> ${name}_objects
                $<TARGET_OBJECTS:${name}_objects> ${def} zarvo_pe_exports_host
        COMMAND_EXPAND_LISTS
        COMMENT "Linking ${name}.dll")
    add_custom_target(${name} ALL DEPENDS "${CMAKE_BINARY_DIR}/${name}.dll")
endfunction()
