# Usage: cmake -DZARVO=<checkout> -DWORK=<empty folder to use> -DMOVIE=<menu .gfx> -P new_mod_template.cmake
# A new mod from the template, as an author would make it: written, its tests
# built natively and passing, its DLL cross-built and passing its test under
# Wine.
file(REMOVE_RECURSE "${WORK}")
set(mod "${WORK}/first-mod")

function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${what} failed:\n${output}")
    endif()
    message(STATUS "${what}: done")
endfunction()

run("writing the mod" ${CMAKE_COMMAND} -P "${ZARVO}/cmake/new_mod.cmake" NAME=first-mod DIR=${mod})
run("configuring its tests" ${CMAKE_COMMAND} -S ${mod} -B ${mod}/build/tests -G Ninja -DZARVO_MOVIE_FILE=${MOVIE})
run("building its tests" ${CMAKE_COMMAND} --build ${mod}/build/tests -j 2)
run("running its tests" ctest --test-dir ${mod}/build/tests --output-on-failure --no-tests=error)
run("configuring its DLL" ${CMAKE_COMMAND} -S ${mod} -B ${mod}/build/dll -G Ninja -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_TOOLCHAIN_FILE=${ZARVO}/cmake/mingw-w64.cmake -DZARVO_MOVIE_FILE=${MOVIE})
run("building its DLL" ${CMAKE_COMMAND} --build ${mod}/build/dll -j 2)
if(NOT EXISTS "${mod}/build/dll/first_mod.dll")
    message(FATAL_ERROR "no first_mod.dll in ${mod}/build/dll")
endif()
run("running its DLL under Wine" ctest --test-dir ${mod}/build/dll --output-on-failure --no-tests=error)
# A second run leaves the author's files alone.
execute_process(COMMAND ${CMAKE_COMMAND} -P "${ZARVO}/cmake/new_mod.cmake" NAME=first-mod DIR=${mod}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
# CMake wraps a long error line at a space: a deep checkout splits the path
# from the words after it.
string(REGEX REPLACE "[ \n]+" " " flat "${output}")
if(result EQUAL 0 OR NOT flat MATCHES "CMakeLists.txt exists;")
    message(FATAL_ERROR "writing the mod again over its files was not refused:\n${output}")
endif()
