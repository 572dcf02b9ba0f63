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
set(FLAGS -std=c++20 -fsyntax-only -fno-exceptions -fno-rtti)
foreach(dir framework-rt/src framework-core/src kit/include)
    list(APPEND FLAGS "-I${ROOT}/${dir}")
endforeach()
include("${CMAKE_CURRENT_LIST_DIR}/compile_cases.cmake")
check_compile_cases("" expected)
