# Makes the tests' wine prefix and starts, for the tests to share, wine's
# server and the services it starts along with the first program. Started
# by a test's program instead, they would keep its standard streams open and
# the test would wait for them to end. The server stops, and the services
# with it, once no program has run for PERSISTENCE seconds.
#
# cmake -DWINE=wine64 -DWINESERVER=wineserver -DPERSISTENCE=SECONDS -DLOG=FILE
#       -P tests/wine-prefix.cmake
# with WINEPREFIX and the rest of wine's settings in the environment.
cmake_policy(VERSION 3.25)

# Runs the command `ARGN` with its output in LOG; a status other than 0 or
# `accepted` fails.
function(run accepted)
    execute_process(COMMAND ${ARGN} INPUT_FILE /dev/null OUTPUT_FILE ${LOG} ERROR_FILE ${LOG}
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0 AND NOT status STREQUAL accepted)
        file(READ ${LOG} log)
        list(JOIN ARGN " " command)
        message(FATAL_ERROR "${command} failed (${status}):\n${log}")
    endif()
endfunction()

# The server starts in the prefix's folder; wineboot fills it.
file(MAKE_DIRECTORY "$ENV{WINEPREFIX}")
# 2: a server of this prefix runs already, which the tests share.
run(2 ${WINESERVER} -p${PERSISTENCE})
run(0 ${WINE} wineboot --init)
