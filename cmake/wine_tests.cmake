# Runs the cross-built Wine tests from the native test run.
if(ZARVO_DLL_BUILD_DIR)
    set(ZARVO_RUN_WINE "${PROJECT_SOURCE_DIR}/testing/wine/run-wine.sh")
    # Each tier gets its own prefix so parallel runs don't wait on each other.
    add_test(NAME wine.entry_points
             COMMAND ${ZARVO_RUN_WINE} "${ZARVO_DLL_BUILD_DIR}/wine_tests.exe" --gtest_brief=1)
    set_tests_properties(wine.entry_points PROPERTIES
        ENVIRONMENT "ZARVO_WINEPREFIX=${CMAKE_BINARY_DIR}/wine/entry_points"
        TIMEOUT 600)
    # Suites that settle process-wide state run in processes of their own.
    foreach(suite Resolver NoUser32 Files GameTableImports)
        add_test(NAME wine.unit.${suite}
                 COMMAND ${ZARVO_RUN_WINE} "${ZARVO_DLL_BUILD_DIR}/win_unit_tests.exe"
                         --gtest_brief=1 --gtest_filter=${suite}.*)
        set_tests_properties(wine.unit.${suite} PROPERTIES
            ENVIRONMENT "ZARVO_WINEPREFIX=${CMAKE_BINARY_DIR}/wine/unit"
            TIMEOUT 600)
    endforeach()
endif()
