// The sanitizers' settings for the sanitized native suite, built into it so
// that a test run by hand reports like one run by ctest: any report fails
// the test, leaks included, with the deliberate ones suppressed by name.
extern "C" char const* __asan_default_options() { return "detect_leaks=1:exitcode=66"; }
extern "C" char const* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
extern "C" char const* __lsan_default_options() { return "suppressions=" ZARVO_LEAK_SUPPRESSIONS ":print_suppressions=0"; }
