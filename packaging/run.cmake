# run(COMMAND...): runs the command, and where it fails, fails through the
# including script's own fail() with the command and what it said.
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed ERROR_VARIABLE errors)
    if(failed)
        list(JOIN ARGN " " command)
        string(STRIP "${errors}" errors)
        fail("${command} failed: ${errors}")
    endif()
endfunction()
