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
set(FLAGS -std=c++20 -fsyntax-only -fno-exceptions -I${INCLUDE})
include("${CMAKE_CURRENT_LIST_DIR}/compile_cases.cmake")
check_compile_cases("format_string_error::" expected)
