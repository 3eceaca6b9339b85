# Helpers of the packing scripts, which each define fail(MESSAGE...).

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

# packages_date(CHANGELOG OUT): sets OUT to the time the packages are dated
# by, in seconds since 1970: SOURCE_DATE_EPOCH where it is set, as the
# reproducible-builds convention has it, else the date of CHANGELOG's latest
# entry, as Debian's own parser reads it. Fails through fail() where neither
# gives a whole number of seconds.
function(packages_date changelog out)
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
        set(epoch "$ENV{SOURCE_DATE_EPOCH}")
        if(NOT epoch MATCHES "^[0-9]+$")
            fail("SOURCE_DATE_EPOCH is \"${epoch}\", not a whole number of seconds")
        endif()
    else()
        find_program(DPKG_PARSECHANGELOG_COMMAND dpkg-parsechangelog)
        if(NOT DPKG_PARSECHANGELOG_COMMAND)
            fail("dpkg-parsechangelog not found; install the Debian package dpkg-dev")
        endif()
        execute_process(COMMAND ${DPKG_PARSECHANGELOG_COMMAND} -l ${changelog} -S Timestamp
            OUTPUT_VARIABLE epoch ERROR_VARIABLE errors RESULT_VARIABLE failed
            OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(failed OR NOT epoch MATCHES "^[0-9]+$")
            string(STRIP "${errors}" errors)
            fail("the latest entry of ${changelog} has no date that can be read (`date -R` "
                "gives the format): ${errors}")
        endif()
    endif()
    set(${out} ${epoch} PARENT_SCOPE)
endfunction()
