# Run each time the static program is linked: writes to OUTPUT the value of
# the Debian package's Built-Using field, the source packages of the static
# LIBRARIES linked in (their files), found from the packages dpkg says they
# belong to, at the versions installed now. A cross library package is built
# from a cross toolchain source, which records in its own Built-Using the
# glibc and gcc sources whose code it holds; those are named too.
#
# cmake -DLIBRARIES=... -DOUTPUT=... -P built-using.cmake
cmake_policy(VERSION 3.25)

find_program(dpkg_query dpkg-query)
set(sources "")
foreach(library IN LISTS LIBRARIES)
    file(REAL_PATH "${library}" path)
    set(package "")
    if(dpkg_query)
        execute_process(COMMAND ${dpkg_query} --search ${path}
            OUTPUT_VARIABLE owner OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        string(REGEX REPLACE ":.*" "" package "${owner}")
    endif()
    if(NOT package)
        message(WARNING "digit-splitter: no Debian package found for ${path}; "
            "the Debian package will not name it in Built-Using")
        continue()
    endif()
    execute_process(COMMAND ${dpkg_query} --show
        "--showformat=\${source:Package} (= \${source:Version})\n\${Built-Using}" ${package}
        OUTPUT_VARIABLE fields)
    string(REPLACE "\n" ";" fields "${fields}")
    list(GET fields 0 source)
    list(APPEND sources "${source}")
    list(LENGTH fields count)
    if(count GREATER 1)
        list(GET fields 1 recorded)
        string(REPLACE ", " ";" recorded "${recorded}")
        list(FILTER recorded INCLUDE REGEX "^(glibc|gcc-[0-9]+) ")
        list(APPEND sources ${recorded})
    endif()
endforeach()
list(REMOVE_DUPLICATES sources)
list(SORT sources)
list(JOIN sources ", " built_using)
file(WRITE "${OUTPUT}.new" "${built_using}")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
