# Runs the cross-built Windows programs (test binaries, test discovery) under
# Wine. Wine keeps its state in a prefix; this one lives in the build folder,
# with HOME beside it, because Wine refuses a HOME it does not own (as under
# root in CI). The prefix is made once here, so its noisy first start does not
# race between test binaries.
find_program(WINE_LOADER NAMES wine64 wine HINTS /usr/lib/wine
  DOC "Wine's 64-bit loader (Debian: package wine64, not on PATH)")
find_program(WINE_SERVER NAMES wineserver64 wineserver HINTS /usr/lib/wine)
if(NOT WINE_LOADER)
  message(FATAL_ERROR "Wine is needed to run the Windows tests (apt-get install wine64)")
endif()

set(WINE_ROOT ${CMAKE_BINARY_DIR}/wine)
set(WINE_ENV
  WINEPREFIX=${WINE_ROOT}/prefix
  HOME=${WINE_ROOT}/home
  WINEDEBUG=-all)
file(MAKE_DIRECTORY ${WINE_ROOT}/home ${WINE_ROOT}/tmp)

if(NOT EXISTS ${WINE_ROOT}/prefix/system.reg)
  message(STATUS "Creating the Wine prefix in ${WINE_ROOT}/prefix")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${WINE_ENV} ${WINE_LOADER} wineboot --init
    OUTPUT_FILE ${WINE_ROOT}/wineboot.log
    ERROR_FILE ${WINE_ROOT}/wineboot.log
    RESULT_VARIABLE wineboot_status)
  if(WINE_SERVER)
    # The registry is written when the server ends.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${WINE_ENV} ${WINE_SERVER} --wait)
  endif()
  if(NOT wineboot_status EQUAL 0 OR NOT EXISTS ${WINE_ROOT}/prefix/system.reg)
    message(FATAL_ERROR "Creating the Wine prefix failed; see ${WINE_ROOT}/wineboot.log")
  endif()
endif()

# The tests' scratch folders go to the build folder too (the test support
# reaches a path of the build machine through Wine's drive Z:).
set(CMAKE_CROSSCOMPILING_EMULATOR
  ${CMAKE_COMMAND} -E env ${WINE_ENV} SRCMEND_TEST_TMPDIR=${WINE_ROOT}/tmp ${WINE_LOADER})
