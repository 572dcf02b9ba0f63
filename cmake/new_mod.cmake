# Writes a new mod's folder, ready to build and test:
#
#   cmake -P <zarvo>/cmake/new_mod.cmake NAME=<mod id> DIR=<folder>
#   (or cmake -DNAME=<mod id> -DDIR=<folder> -P <zarvo>/cmake/new_mod.cmake)
#
# The id is lower-case letters, digits, '-' and '_' ("my-mod"); it names the
# mod's folder in the game (mods\<id>\) and its log. DIR defaults to ./<id>.
# The folder gets CMakeLists.txt, <target>.cpp (one setting, one action,
# one menu page), <target>_test.cpp (its tests in the simulated game) and
# <target>_wine_test.cpp (the built DLL under Wine),
# where <target> is the id with '_' for '-'. An existing file is never
# overwritten.
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE 1 ${last})
    if(CMAKE_ARGV${i} MATCHES "^(NAME|DIR)=(.*)$")
        set(${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    endif()
endforeach()

if(NOT NAME)
    message(FATAL_ERROR "usage: cmake -P ${CMAKE_CURRENT_LIST_FILE} NAME=<mod id> [DIR=<folder>]")
endif()
if(NOT NAME MATCHES "^[a-z][a-z0-9_-]*$")
    message(FATAL_ERROR "the mod id `${NAME}` is not lower-case letters, digits, '-' and '_' (starting with a letter)")
endif()
if(NOT DIR)
    set(DIR "${NAME}")
endif()
get_filename_component(DIR "${DIR}" ABSOLUTE)

set(MOD_ID "${NAME}")
string(REPLACE "-" "_" MOD_TARGET "${NAME}")
get_filename_component(ZARVO_CMAKE_DIR "${CMAKE_CURRENT_LIST_DIR}" ABSOLUTE)

set(template "${CMAKE_CURRENT_LIST_DIR}/new_mod")
foreach(pair "CMakeLists.txt.in=CMakeLists.txt" "mod.cpp.in=${MOD_TARGET}.cpp" "mod_test.cpp.in=${MOD_TARGET}_test.cpp"
             "mod_wine_test.cpp.in=${MOD_TARGET}_wine_test.cpp")
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 from)
    list(GET pair 1 to)
    if(EXISTS "${DIR}/${to}")
        message(FATAL_ERROR "${DIR}/${to} exists; nothing was written over it")
    endif()
    configure_file("${template}/${from}" "${DIR}/${to}" @ONLY)
endforeach()
message(STATUS "wrote the mod `${MOD_ID}` in ${DIR}")
message(STATUS "tests: cmake -S ${DIR} -B ${DIR}/build/tests -G Ninja && cmake --build ${DIR}/build/tests && ctest --test-dir ${DIR}/build/tests")
message(STATUS "DLL:   cmake -S ${DIR} -B ${DIR}/build/dll -G Ninja -DCMAKE_TOOLCHAIN_FILE=${ZARVO_CMAKE_DIR}/mingw-w64.cmake && cmake --build ${DIR}/build/dll && ctest --test-dir ${DIR}/build/dll")
