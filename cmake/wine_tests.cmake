# Runs the cross-built Wine tests from the native test run.
if(ZARVO_DLL_BUILD_DIR)
    set(ZARVO_RUN_WINE "${PROJECT_SOURCE_DIR}/testing/wine/run-wine.sh")
    # Each tier gets its own prefix so parallel runs don't wait on each other.
    add_test(NAME wine.entry_points
             COMMAND ${ZARVO_RUN_WINE} "${ZARVO_DLL_BUILD_DIR}/wine_tests.exe" --gtest_brief=1
                     --gtest_filter=-Chase.*:BusModules.*:BusForeignMemory.*:BusHostilePeer.*:Reload.*:HungWorker.*)
    set_tests_properties(wine.entry_points PROPERTIES
        ENVIRONMENT "ZARVO_WINEPREFIX=${CMAKE_BINARY_DIR}/wine/entry_points"
        TIMEOUT 600)
    # Several modules on the shared region: one process per test, as the
    # region outlives every module that joined it.
    foreach(bus_test
            BusModules.TwoThenThreeModulesShareTheRegionAndAReloadTakesTheSlotBack
            BusModules.EveryResultCodeThroughTheSlotsCallEntry
            BusModules.EventsReachOtherModsAndALateReaderCountsWhatItLost
            BusModules.TheExampleModsEventReachesAnotherMod
            BusModules.The513thExportIsNotPublished
            BusModules.TheInputBlockOfOneModsMenuIsSeenByTheOther
            BusModules.ProfilerReportsNameTheActionsAndCommandsOfEachMod
            BusForeignMemory.UncommittedReadOnlyGuardedAndSmallRegionsAreNeverTouched
            BusForeignMemory.AnotherMagicAndCreatorsThatNeverFinishAreSkipped
            BusForeignMemory.ACreatorThatFinishesWhileWaitedForIsJoined
            BusForeignMemory.ARegionLeftByAnEarlierCopyIsJoinedByNameWithTheNextGeneration
            BusForeignMemory.WithoutVirtualQueryExNothingElseIsTried
            BusHostilePeer.ALockWordLeftTakenOrOverwrittenNeverHangsAFrame
            BusHostilePeer.AnOverwrittenCallEntryIsAnsweredAsAModThatIsGone)
        add_test(NAME wine.bus.${bus_test}
                 COMMAND ${ZARVO_RUN_WINE} "${ZARVO_DLL_BUILD_DIR}/wine_tests.exe" --gtest_brief=1
                         --gtest_filter=${bus_test})
        set_tests_properties(wine.bus.${bus_test} PROPERTIES
            ENVIRONMENT "ZARVO_WINEPREFIX=${CMAKE_BINARY_DIR}/wine/bus"
            TIMEOUT 300)
    endforeach()
    # Whole chases, heard: through a Pulse server of their own with a capture,
    # alone, as a loaded machine makes the real-time player fall behind. They
    # wait on real-time playback and keep a core about a seventh busy, so two
    # parts (the longest test, and the others) run side by side, each with
    # its own server, capture and prefix.
    set(lone_chase Chase.ARandomBytesMp3IsStartedAtMostTwicePerRescan)
    add_test(NAME wine.chase
             COMMAND "${PROJECT_SOURCE_DIR}/testing/audio/heard-in-parts.sh" ${lone_chase} Chase.*:-${lone_chase} --
                     "${ZARVO_DLL_BUILD_DIR}/wine_tests.exe" --gtest_brief=1)
    set(chase_env "ZARVO_WINEPREFIX=${CMAKE_BINARY_DIR}/wine/chase" "ZARVO_PULSE_DIR=${CMAKE_BINARY_DIR}/chase/pulse"
                  "ZARVO_PULSE_CAPTURE=${CMAKE_BINARY_DIR}/chase/pulse/capture.raw")
    set_tests_properties(wine.chase PROPERTIES ENVIRONMENT "${chase_env}" RUN_SERIAL TRUE TIMEOUT 600)
    # Hot reloads with the music heard, the same way; ZARVO_RELOAD_CYCLES (make
    # soak) makes it long.
    add_test(NAME wine.reload
             COMMAND "${PROJECT_SOURCE_DIR}/testing/audio/with-pulse.sh" ${ZARVO_RUN_WINE}
                     "${ZARVO_DLL_BUILD_DIR}/wine_tests.exe" --gtest_brief=1 --gtest_filter=Reload.*)
    set(reload_env "ZARVO_WINEPREFIX=${CMAKE_BINARY_DIR}/wine/reload" "ZARVO_PULSE_DIR=${CMAKE_BINARY_DIR}/reload/pulse"
                   "ZARVO_PULSE_CAPTURE=${CMAKE_BINARY_DIR}/reload/pulse/capture.raw")
    set_tests_properties(wine.reload PROPERTIES ENVIRONMENT "${reload_env}" RUN_SERIAL TRUE TIMEOUT 3600)
    # An unload while the audio worker hangs in a stand-in winmm: a process of
    # its own, as the stand-in takes winmm's place in it.
    add_test(NAME wine.hung_worker
             COMMAND ${ZARVO_RUN_WINE} "${ZARVO_DLL_BUILD_DIR}/wine_tests.exe" --gtest_brief=1
                     --gtest_filter=HungWorker.*)
    set_tests_properties(wine.hung_worker PROPERTIES
        ENVIRONMENT "ZARVO_WINEPREFIX=${CMAKE_BINARY_DIR}/wine/hung_worker" TIMEOUT 600 COST 30)
    # Suites that settle process-wide state run in processes of their own.
    foreach(suite Resolver NoUser32 Files GameTableImports GameAccess TrackLibrary AudioBackend MovieScene)
        set(wrapper "")
        if(suite STREQUAL "AudioBackend")
            set(wrapper "${PROJECT_SOURCE_DIR}/testing/audio/with-pulse.sh")
        endif()
        add_test(NAME wine.unit.${suite}
                 COMMAND ${wrapper} ${ZARVO_RUN_WINE} "${ZARVO_DLL_BUILD_DIR}/win_unit_tests.exe"
                         --gtest_brief=1 --gtest_filter=${suite}.*)
        set_tests_properties(wine.unit.${suite} PROPERTIES
            ENVIRONMENT "ZARVO_WINEPREFIX=${CMAKE_BINARY_DIR}/wine/unit"
            TIMEOUT 600)
    endforeach()

    # The audio backend against real MCI, heard through a private Pulse
    # server (testing/audio/with-pulse.sh); its own prefix, as the server
    # lives only as long as this one run.
    set(audio "${CMAKE_BINARY_DIR}/audio")
    set(audio_env "ZARVO_WINEPREFIX=${CMAKE_BINARY_DIR}/wine/audio" "ZARVO_PULSE_DIR=${audio}/pulse"
                  "ZARVO_PULSE_CAPTURE=${audio}/pulse/capture.raw")
    find_program(ZARVO_LAME lame)
    if(ZARVO_LAME)
        add_executable(tone_wav testing/audio/tone_wav.cpp)
        target_include_directories(tone_wav PRIVATE "${PROJECT_SOURCE_DIR}")
        add_custom_command(OUTPUT "${audio}/tone.mp3"
                           COMMAND ${CMAKE_COMMAND} -E make_directory "${audio}"
                           COMMAND tone_wav "${audio}/tone.wav"
                           COMMAND ${ZARVO_LAME} --quiet -b 192 "${audio}/tone.wav" "${audio}/tone.mp3"
                           DEPENDS tone_wav
                           COMMENT "Encoding the test MP3")
        add_custom_target(test_mp3 ALL DEPENDS "${audio}/tone.mp3")
        list(APPEND audio_env "ZARVO_TEST_MP3=${audio}/tone.mp3")
    else()
        message(STATUS "lame not found: the MP3 audio test will skip")
    endif()
    # COST: the long tests start first (see kit.new_mod_template).
    set_tests_properties(wine.unit.AudioBackend PROPERTIES ENVIRONMENT "${audio_env}" TIMEOUT 600 COST 25)

    # The frames soak, short (`make soak` runs it for 100,000 frames): real
    # MCI through a Pulse server of its own.
    add_test(NAME wine.soak.frames
             COMMAND "${PROJECT_SOURCE_DIR}/testing/audio/with-pulse.sh" ${ZARVO_RUN_WINE}
                     "${ZARVO_DLL_BUILD_DIR}/frames_soak.exe" "${ZARVO_DLL_BUILD_DIR}/zarvo_velmora.dll" 4000)
    set_tests_properties(wine.soak.frames PROPERTIES
        ENVIRONMENT "ZARVO_WINEPREFIX=${CMAKE_BINARY_DIR}/wine/soak;ZARVO_PULSE_DIR=${CMAKE_BINARY_DIR}/soak/pulse"
        TIMEOUT 600
        # Alone: on a loaded machine Wine's MCI now and then keeps one event
        # handle more than its measured share, which the census would take for
        # the module's.
        RUN_SERIAL TRUE)

    # The hostile-peer soak, short (`make soak` runs it for 100,000 frames).
    add_test(NAME wine.soak.hostile_peer
             COMMAND ${ZARVO_RUN_WINE} "${ZARVO_DLL_BUILD_DIR}/hostile_peer_soak.exe" "${ZARVO_DLL_BUILD_DIR}" 3000)
    set_tests_properties(wine.soak.hostile_peer PROPERTIES
        ENVIRONMENT "ZARVO_WINEPREFIX=${CMAKE_BINARY_DIR}/wine/hostile_peer" TIMEOUT 600)

    # make demo: the demo's tones, and its capture as a WAV file and the
    # chart's figures (testing/audio/chase_chart.py draws the chart).
    add_executable(demo_audio testing/audio/demo_audio.cpp)
    target_include_directories(demo_audio PRIVATE "${PROJECT_SOURCE_DIR}")
endif()
