# The toolchain of every cross build. The cache setting
# DIGIT_SPLITTER_ARCHITECTURE, which each cross preset sets to its row's name,
# picks the row of packaging/architectures that gives the GNU triplet of
# Debian's cross compiler, the system and the emulator through which the test
# binary, built for this machine, starts the program. Each tool missing is
# named by the row's Debian package that brings it.
cmake_policy(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../packaging/architectures.cmake")
read_architectures("${CMAKE_CURRENT_LIST_DIR}/../packaging/architectures")
# The try_compile projects read this file again, and get the setting only so.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DIGIT_SPLITTER_ARCHITECTURE)
set(name "${DIGIT_SPLITTER_ARCHITECTURE}")
if(architecture_problems)
    list(JOIN architecture_problems "\n" architecture_problems)
    message(FATAL_ERROR "digit-splitter: ${architecture_problems}")
endif()
if(NOT name IN_LIST architectures)
    list(JOIN architectures ", " names)
    message(FATAL_ERROR "digit-splitter: DIGIT_SPLITTER_ARCHITECTURE is \"${name}\", which is "
        "not a name in packaging/architectures (${names})")
endif()
set(triplet ${architecture_${name}_triplet})
set(emulator_name ${architecture_${name}_emulator})
list(GET architecture_${name}_packages 0 compiler_package)
if(emulator_name STREQUAL "-")
    message(FATAL_ERROR "digit-splitter: ${name} runs on this machine, and is built by its "
        "preset ${architecture_${name}_preset}, not cross-built")
endif()
list(GET architecture_${name}_packages 1 emulator_package)

if(architecture_${name}_system STREQUAL "windows")
    set(CMAKE_SYSTEM_NAME Windows)
else()
    set(CMAKE_SYSTEM_NAME Linux)
endif()
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${triplet}")

# For Windows, mingw-w64's compiler with the win32 threading model: the
# program has no threads, and the posix model would link in winpthreads, and
# its licence, as well. Debian keeps wine64 out of the PATH, in wine's own
# folder.
set(compiler ${triplet}-g++)
set(emulator_folders "")
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    set(compiler ${triplet}-g++-win32)
    set(emulator_folders /usr/lib/wine)
endif()
find_program(cross_compiler ${compiler} NO_CACHE)
if(NOT cross_compiler)
    message(FATAL_ERROR "digit-splitter: ${compiler} not found; install the Debian package "
        "${compiler_package}")
endif()
set(CMAKE_CXX_COMPILER ${cross_compiler})
find_program(emulator ${emulator_name} HINTS ${emulator_folders} NO_CACHE)
if(NOT emulator)
    message(FATAL_ERROR "digit-splitter: ${emulator_name} not found; install the Debian package "
        "${emulator_package}")
endif()
# Started explicitly rather than through binfmt_misc, which is not there on
# every machine and, with Debian's flags, hands a program whose standard input
# is closed its own file as input.
set(CMAKE_CROSSCOMPILING_EMULATOR ${emulator})
# Libraries and headers come from the cross compiler's own folders; programs
# used while building are this machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
