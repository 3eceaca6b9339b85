# The dates of packaging/changelog's entries, as Debian's own tools read
# them: the trailer line " -- Name <address>  DATE" of each entry, DATE in the
# form `date -R` gives.
#
# include()d: changelog_dates(CHANGELOG COUNT OUT ERROR) sets OUT to the
# dates of the first COUNT entries, in seconds since 1970, and ERROR to a
# message naming the first trailer whose date cannot be read, or to "".
#
# As a script, cmake -DCHANGELOG=FILE -DOUTPUT=FILE -P changelog-dates.cmake
# writes the latest entry's date, in seconds, to OUTPUT.
function(changelog_dates changelog count out error)
    set(${error} "" PARENT_SCOPE)
    set(dates "")
    file(STRINGS "${changelog}" trailers REGEX "^ -- .*>  " LIMIT_COUNT ${count} ENCODING UTF-8)
    if(trailers STREQUAL "")
        set(${error} "${changelog} has no entry with a trailer line" PARENT_SCOPE)
        return()
    endif()
    foreach(trailer IN LISTS trailers)
        string(REGEX REPLACE "^.*>  " "" date "${trailer}")
        execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C date --date=${date} +%s
            OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(NOT epoch MATCHES "^[0-9]+$")
            string(CONCAT message "${changelog} has an entry with no date that can be read: "
                "\"${trailer}\" (`date -R` gives the format)")
            set(${error} "${message}" PARENT_SCOPE)
            return()
        endif()
        list(APPEND dates ${epoch})
    endforeach()
    set(${out} "${dates}" PARENT_SCOPE)
endfunction()

# include()d: packages_date(CHANGELOG OUT ERROR) sets OUT to the time the
# packages are dated by: SOURCE_DATE_EPOCH where it is set, as the
# reproducible-builds convention has it, else the latest entry's date; and
# ERROR as changelog_dates() does, or to the fault of SOURCE_DATE_EPOCH.
function(packages_date changelog out error)
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
        set(epoch "$ENV{SOURCE_DATE_EPOCH}")
        set(message "")
        if(NOT epoch MATCHES "^[0-9]+$")
            set(message "SOURCE_DATE_EPOCH is \"${epoch}\", not a whole number of seconds")
        endif()
    else()
        changelog_dates("${changelog}" 1 epoch message)
    endif()
    set(${out} "${epoch}" PARENT_SCOPE)
    set(${error} "${message}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    cmake_policy(VERSION 3.25)
    changelog_dates("${CHANGELOG}" 1 latest error)
    if(error)
        message(FATAL_ERROR "${error}")
    endif()
    file(WRITE "${OUTPUT}.new" "${latest}\n")
    file(RENAME "${OUTPUT}.new" "${OUTPUT}")
endif()
