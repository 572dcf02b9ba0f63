# Usage: cmake -DCXX=<mingw g++> -DROOT=<checkout> -DSOURCE=... -DCHECK=<pe_exports> -DWORK=<folder> -P startup_code.cmake
# A module's objects with a global that needs a constructor, or a
# thread_local, are refused before the link with the global named.
set(expected
    ""
    "`zarvo::\\(anonymous namespace\\)::g_greeting` is a global with a run-time constructor or destructor"
    "`zarvo::\\(anonymous namespace\\)::g_calls` is thread_local")
set(flags -std=c++20 -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-stack-protector
          -fno-use-cxa-atexit -mpopcnt)
foreach(dir framework-rt/src framework-core/src kit/include)
    list(APPEND flags "-I${ROOT}/${dir}")
endforeach()
file(MAKE_DIRECTORY "${WORK}")
# Optimized, and as a build without a build type compiles it (every
# function of the object in one .text, the globals built one call down).
foreach(level -O2 -O0)
set(case 0)
foreach(error IN LISTS expected)
    set(object "${WORK}/startup_code_${case}.obj")
    execute_process(COMMAND ${CXX} ${flags} ${level} -DCASE=${case} -c ${SOURCE} -o ${object}
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "case ${case} does not compile:\n${output}")
    endif()
    execute_process(COMMAND ${CHECK} --check-objects ${object} RESULT_VARIABLE result OUTPUT_VARIABLE output
                    ERROR_VARIABLE output)
    if(error STREQUAL "")
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "case ${case} should pass the check:\n${output}")
        endif()
    elseif(result EQUAL 0)
        message(FATAL_ERROR "case ${case} passed the check, but should be refused naming: ${error}")
    elseif(NOT output MATCHES "startup_code_${case}.obj: ${error}" OR NOT output MATCHES "no entry routine")
        message(FATAL_ERROR "case ${case} was refused without naming its fault (${error}):\n${output}")
    else()
        # Only the fault is named: nothing else of the object is blamed.
        string(REGEX MATCHALL "startup_code_${case}\\.obj: " named "${output}")
        list(LENGTH named count)
        if(NOT count EQUAL 1)
            message(FATAL_ERROR "case ${case} at ${level} named ${count} faults where it has one:\n${output}")
        endif()
    endif()
    math(EXPR case "${case} + 1")
endforeach()
message(STATUS "${case} cases as expected at ${level}")
endforeach()
