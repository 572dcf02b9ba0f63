# Usage: cmake -DCXX=... -DROOT=<checkout> -DSOURCE=... -P mod_mistakes.cmake
# Each case of the fixture is a mistake a mod author makes; the build must
# fail with a message that names it (case 0 must build).
set(expected
    ""
    "an action handler \\(ActionHandler\\) or a start or unload hook \\(Hook\\) is called as"
    "an action handler \\(ActionHandler\\) or a start or unload hook \\(Hook\\) is called as"
    "a timer callback \\(TimerCallback\\) is called as TimerOutcome"
    "a menu provider has `void refresh\\(ModContext& context, Vector<MenuPage>& pages\\)`"
    "a bus event handler \\(EventHandler\\) is called as"
    "an export \\(ExportHandler\\) is called as"
    "a text prompt's answer \\(PromptAnswer\\) is called as"
    "a game event handler \\(GameEventHandler\\) is called as"
    "a thread check \\(ThreadCheck\\) is called as bool\\(\\)"
    "name_error::action_name_is_not_lower_case_letters_digits_and_underscore"
    "name_error::setting_key_is_not_letters_digits_underscore_dash_sections_between_dots")
set(include_flags "")
foreach(dir framework-rt/src framework-core/src kit/include)
    list(APPEND include_flags "-I${ROOT}/${dir}")
endforeach()
set(case 0)
foreach(error IN LISTS expected)
    execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only -fno-exceptions -fno-rtti ${include_flags} -DCASE=${case} ${SOURCE}
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(error STREQUAL "")
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "case ${case} should build:\n${output}")
        endif()
    elseif(result EQUAL 0)
        message(FATAL_ERROR "case ${case} built, but should fail naming: ${error}")
    elseif(NOT output MATCHES "${error}")
        message(FATAL_ERROR "case ${case} failed without naming its fault (${error}):\n${output}")
    else()
        string(LENGTH "${output}" length)
        message(STATUS "case ${case}: ${length} characters of errors, naming the fault")
    endif()
    math(EXPR case "${case} + 1")
endforeach()
message(STATUS "${case} cases as expected")
