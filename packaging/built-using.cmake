# Run each time the static program is linked: writes to OUTPUT the value of
# the Debian package's Built-Using field, the source packages and versions of
# the static LIBRARIES linked in (their files). A library in SYSROOT, made by
# packaging/sysroot, is looked up in the sysroot's record of where each of
# its files comes from; any other in dpkg's, as the package of its own
# architecture that holds it. A cross library package is built from a cross
# toolchain source, which records in its own Built-Using the glibc and gcc
# sources whose code it holds: those are named instead of it. A library whose
# source cannot be found fails the build, since a static package must name
# all it holds.
#
# cmake -DLIBRARIES=... [-DSYSROOT=...] -DOUTPUT=... -P built-using.cmake
cmake_policy(VERSION 3.25)

function(unknown path why)
    message(FATAL_ERROR "digit-splitter: the source of ${path} is unknown (${why}), so the "
        "Debian package could not name it in Built-Using")
endfunction()

if(SYSROOT)
    file(REAL_PATH "${SYSROOT}" SYSROOT)
    file(READ "${SYSROOT}/.digit-splitter/owners" owners)
    set(owners "\n${owners}")
    string(LENGTH "${SYSROOT}/" length)
endif()
find_program(dpkg_query dpkg-query)
set(sources "")
foreach(library IN LISTS LIBRARIES)
    file(REAL_PATH "${library}" path)
    set(head "")
    if(SYSROOT)
        string(SUBSTRING "${path}" 0 ${length} head)
    endif()
    if(SYSROOT AND head STREQUAL "${SYSROOT}/")
        string(SUBSTRING "${path}" ${length} -1 file)
        string(FIND "${owners}" "\n${file} " at)
        if(at EQUAL -1)
            unknown("${path}" "not in the sysroot's record")
        endif()
        string(LENGTH "\n${file} " skip)
        math(EXPR at "${at} + ${skip}")
        string(SUBSTRING "${owners}" ${at} -1 owner)
        string(FIND "${owner}" "\n" end)
        string(SUBSTRING "${owner}" 0 ${end} owner)
        list(APPEND sources "${owner}")
        continue()
    endif()

    if(NOT dpkg_query)
        unknown("${path}" "no dpkg-query, Debian package dpkg")
    endif()
    execute_process(COMMAND ${dpkg_query} --search ${path}
        OUTPUT_VARIABLE owner OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    # "libc6-dev:amd64: /usr/lib/x86_64-linux-gnu/libc.a"
    string(FIND "${owner}" ": " end)
    if(end EQUAL -1)
        unknown("${path}" "no installed package holds it")
    endif()
    string(SUBSTRING "${owner}" 0 ${end} package)
    execute_process(COMMAND ${dpkg_query} --show
        "--showformat=\${source:Package} (= \${source:Version})\n\${Built-Using}" ${package}
        OUTPUT_VARIABLE fields RESULT_VARIABLE failed)
    if(failed)
        unknown("${path}" "dpkg knows no ${package}")
    endif()
    string(REPLACE "\n" ";" fields "${fields}")
    list(GET fields 0 source)
    set(recorded "")
    list(LENGTH fields count)
    if(count GREATER 1)
        list(GET fields 1 recorded)
        string(REPLACE ", " ";" recorded "${recorded}")
        list(FILTER recorded INCLUDE REGEX "^(glibc|gcc-[0-9]+) ")
    endif()
    if(recorded)
        list(APPEND sources ${recorded})
    else()
        list(APPEND sources "${source}")
    endif()
endforeach()
list(REMOVE_DUPLICATES sources)
list(SORT sources)
list(JOIN sources ", " built_using)
if(built_using STREQUAL "")
    message(FATAL_ERROR "digit-splitter: no library to name in Built-Using")
endif()
file(WRITE "${OUTPUT}.new" "${built_using}")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
