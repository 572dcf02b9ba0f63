# Usage: cmake -DCXX=... -DINCLUDE=... -DSOURCE=... -P format_strings.cmake
set(expected
    ""
    more_fields_than_arguments
    more_arguments_than_fields
    hash_zero_or_type_on_a_text_argument
    field_does_not_follow_the_grammar
    positional_fields_are_not_supported
    unmatched_open_brace
    unmatched_close_brace)
set(case 0)
foreach(error IN LISTS expected)
    execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only -fno-exceptions -I${INCLUDE} -DCASE=${case} ${SOURCE}
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(error STREQUAL "")
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "case ${case} should build:\n${output}")
        endif()
    elseif(result EQUAL 0)
        message(FATAL_ERROR "case ${case} built, but should fail with ${error}")
    elseif(NOT output MATCHES "format_string_error::${error}")
        message(FATAL_ERROR "case ${case} failed without naming ${error}:\n${output}")
    endif()
    math(EXPR case "${case} + 1")
endforeach()
message(STATUS "${case} cases as expected")
