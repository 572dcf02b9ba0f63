# cmake -DHAXE=... -DHAXE_FLAGS=a|b|c -DBOOT_DIR=... -DSRC_DIR=... -DTOOL=... -DEXPECTED=... -DWORK_DIR=... -P reproducible.cmake
# Builds the menu movie a second time in WORK_DIR and compares it with EXPECTED byte for byte.
string(REPLACE "|" ";" haxe_flags "${HAXE_FLAGS}")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
execute_process(
  COMMAND "${HAXE}" -cp "${BOOT_DIR}" -cp "${SRC_DIR}" -main MenuMovie -swf "${WORK_DIR}/zarvo_menu.swf"
          ${haxe_flags}
  WORKING_DIRECTORY "${WORK_DIR}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "haxe failed: ${rc}")
endif()
execute_process(COMMAND "${TOOL}" pack "${WORK_DIR}/zarvo_menu.swf" "${WORK_DIR}/zarvo_menu.gfx" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zarvo_gfx_tool pack failed: ${rc}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${EXPECTED}" "${WORK_DIR}/zarvo_menu.gfx" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "second build differs from ${EXPECTED}")
endif()
file(SIZE "${EXPECTED}" size)
message(STATUS "second build identical (${size} bytes)")
