# Checks the Windows zip ZIP: it holds the folder TOP with the program, the
# same bytes as PROGRAM, which the tests ran, then the manual page and the
# licences, in that order and nothing else; every text file has CRLF line
# ends only, and the licences are those of the libraries linked in.
#
# cmake -DZIP=FILE -DPROGRAM=EXE -DTOP=NAME -DWORK=FOLDER -P tests/windows_zip_test.cmake
cmake_policy(VERSION 3.25)
set(problems "")

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${ZIP} OUTPUT_VARIABLE listing
    RESULT_VARIABLE failed)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${ZIP} WORKING_DIRECTORY ${WORK}
    RESULT_VARIABLE failed_too)
if(failed OR failed_too)
    message(FATAL_ERROR "windows-zip: ${ZIP} cannot be read")
endif()
set(texts digit-splitter.txt LICENSE.txt LICENSE-GCC.txt LICENSE-GPL-3.txt LICENSE-mingw-w64.txt)
set(expected "")
foreach(file digit-splitter.exe ${texts})
    string(APPEND expected "${TOP}/${file}\n")
endforeach()
if(NOT listing STREQUAL expected)
    list(APPEND problems "it holds\n${listing}rather than\n${expected}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${PROGRAM}
    ${WORK}/${TOP}/digit-splitter.exe RESULT_VARIABLE differs)
if(differs)
    list(APPEND problems "its digit-splitter.exe is not the program the tests ran, ${PROGRAM}")
endif()
# Read as bytes, "0d 0a " for a CRLF: CMake reads text without its CRs.
foreach(file IN LISTS texts)
    file(READ ${WORK}/${TOP}/${file} hex HEX)
    string(REGEX REPLACE "(..)" "\\1 " bytes "${hex}")
    string(REPLACE "0d 0a " "" others "${bytes}")
    if(others MATCHES "(^| )0[ad] " OR NOT bytes MATCHES "0d 0a $")
        list(APPEND problems "${file} has line ends other than CRLF")
    endif()
endforeach()
set(holds
    digit-splitter.txt "DIGIT-SPLITTER\\(1\\)"
    LICENSE.txt "MIT License"
    LICENSE-GCC.txt "GCC RUNTIME LIBRARY EXCEPTION"
    LICENSE-GPL-3.txt "GNU GENERAL PUBLIC LICENSE[\r\n ]+Version 3"
    LICENSE-mingw-w64.txt "ZPL-2.1")
while(holds)
    list(POP_FRONT holds file pattern)
    file(READ ${WORK}/${TOP}/${file} text)
    if(NOT text MATCHES "${pattern}")
        list(APPEND problems "${file} does not hold \"${pattern}\"")
    endif()
endwhile()

if(problems)
    list(JOIN problems "\n  " problems)
    message(FATAL_ERROR "windows-zip: ${ZIP}:\n  ${problems}")
endif()
message(STATUS "windows-zip: ${ZIP} holds the program tested, its manual and licences, CRLF")
