# On a console, the diff's non-ASCII names show as the other output shows
# them, not as their UTF-8 bytes read in the console's code page. The test
# programs run with redirected streams and have no console; Wine gives one
# to a program started on a terminal, so this runs srcmend.exe on a
# pseudo-terminal (util-linux's script) and reads what the terminal got.
#
# Given: WINE_LOADER, WINE_ROOT (the prefix and home of cmake/wine.cmake), EXE.
find_program(SCRIPT script)
if(NOT SCRIPT)
  message("skipped: needs script (util-linux) for a pseudo-terminal")
  return()
endif()
set(tree ${WINE_ROOT}/tmp/console-diff)
file(REMOVE_RECURSE ${tree})
set(name "é п.h") # UTF-8, as this file is
file(WRITE "${tree}/${name}" "rel_ops::x;\n")
execute_process(
  COMMAND ${SCRIPT} -qec
    "env 'WINEPREFIX=${WINE_ROOT}/prefix' 'HOME=${WINE_ROOT}/home' WINEDEBUG=-all '${WINE_LOADER}' '${EXE}' --diff 'Z:${tree}'"
    /dev/null
  OUTPUT_VARIABLE out
  RESULT_VARIABLE status
  TIMEOUT 120)
file(REMOVE_RECURSE ${tree})
# The terminal's control sequences out, as a terminal would show it.
string(ASCII 27 escape)
string(REGEX REPLACE "${escape}\\[[?0-9;]*[A-Za-z]" "" shown "${out}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "status ${status}:\n${shown}")
endif()
string(FIND "${shown}" "a/${name}" minus)
string(FIND "${shown}" "b/${name}" plus)
if(minus LESS 0 OR plus LESS 0)
  message(FATAL_ERROR "the names do not show as text:\n${shown}")
endif()
