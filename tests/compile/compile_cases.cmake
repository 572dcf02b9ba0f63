# check_compile_cases(<prefix> <list variable>): compiles SOURCE with CXX and
# FLAGS once per entry of the list, -DCASE=0, 1, ...; an entry "" must
# build, every other must fail with output matching <prefix><entry>.
function(check_compile_cases prefix list)
    set(case 0)
    foreach(error IN LISTS ${list})
        execute_process(COMMAND ${CXX} ${FLAGS} -DCASE=${case} ${SOURCE}
                        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(error STREQUAL "")
            if(NOT result EQUAL 0)
                message(FATAL_ERROR "case ${case} should build:\n${output}")
            endif()
        elseif(result EQUAL 0)
            message(FATAL_ERROR "case ${case} built, but should fail naming: ${error}")
        elseif(NOT output MATCHES "${prefix}${error}")
            message(FATAL_ERROR "case ${case} failed without naming its fault (${error}):\n${output}")
        endif()
        math(EXPR case "${case} + 1")
    endforeach()
    message(STATUS "${case} cases as expected")
endfunction()
