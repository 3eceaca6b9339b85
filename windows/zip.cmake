# Packs the Windows program into OUTPUT, a zip holding the folder TOP: the
# program, its manual page as text, and the licences of the program and of
# the runtime libraries linked into it, the text files with Windows' CRLF line
# ends. The same commit packs to the same bytes whoever packs it, wherever and
# whenever: each file has a fixed mode and the packages' date (that of the
# latest change log entry, or SOURCE_DATE_EPOCH where set), the
# files are packed in a fixed order, with no owner, no extra time fields and
# times in UTC. The zip is made under a name of its own in WORK and renamed to
# OUTPUT once whole.
#
# cmake -DPROGRAM=EXE -DSOURCE=TREE -DTOP=NAME -DWORK=FOLDER -DOUTPUT=ZIP
#       -DGROFF=groff -DZIP=zip -DTOUCH=touch "-DLICENCES=NAME;FILE;PACKAGE;..."
#       -P windows/zip.cmake
cmake_policy(VERSION 3.25)

function(fail)
    list(JOIN ARGN "" message)
    message(FATAL_ERROR "digit-splitter: ${message}; no zip was made")
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

packages_date(${SOURCE}/debian/changelog epoch)

# Writes `text` to `file` in the folder, with CRLF line ends. (CMake reads
# a file's text without its CRs.)
set(folder ${WORK}/${TOP})
set(files "")
function(write_text file text)
    string(REGEX REPLACE "\n+$" "" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}\n")
    file(WRITE ${folder}/${file} "${text}")
    set(files ${files} ${file} PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${folder})
file(COPY_FILE ${PROGRAM} ${folder}/digit-splitter.exe)
set(files digit-splitter.exe)

execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${SOURCE}/doc/digit-splitter.1
    OUTPUT_VARIABLE manual RESULT_VARIABLE failed ERROR_VARIABLE errors)
if(failed OR NOT errors STREQUAL "")
    fail("groff could not render the manual page: ${errors}")
endif()
write_text(digit-splitter.txt "${manual}")

# The program's licence, and where the others are.
file(READ ${SOURCE}/LICENSE licence)
set(names "")
set(licences ${LICENCES})
while(licences)
    list(POP_FRONT licences name path package)
    if(NOT EXISTS ${path})
        fail("${path} is missing; install the Debian package ${package}")
    endif()
    list(APPEND names ${name})
endwhile()
list(JOIN names ", " names)
string(CONCAT licence "${licence}\n\n"
    "digit-splitter.exe holds parts of the runtime libraries of GCC (libstdc++, "
    "libgcc and libssp) and of mingw-w64, as Debian 12 builds them, under the licences "
    "in ${names}.\n")
write_text(LICENSE.txt "${licence}")
set(licences ${LICENCES})
while(licences)
    list(POP_FRONT licences name path package)
    file(READ ${path} text)
    write_text(${name} "${text}")
endwhile()

file(CHMOD ${folder} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(CHMOD ${folder}/digit-splitter.exe PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(paths "")
set(touched ${folder})
foreach(file IN LISTS files)
    if(NOT file STREQUAL "digit-splitter.exe")
        file(CHMOD ${folder}/${file} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
    list(APPEND paths ${TOP}/${file})
    list(APPEND touched ${folder}/${file})
endforeach()
run(${TOUCH} --no-dereference --date=@${epoch} ${touched})

# zip writes each file's time in the local time zone; -X leaves out the
# owner and the extra time fields, -D the entry of the folder.
set(partial ${WORK}/partial.zip)
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0 ${ZIP} -X -D -9 -q ${partial} ${paths}
    WORKING_DIRECTORY ${WORK} RESULT_VARIABLE failed ERROR_VARIABLE errors)
if(failed)
    fail("zip failed: ${errors}")
endif()
file(RENAME ${partial} ${OUTPUT})
