# The toolchain of the Windows build: mingw-w64's compiler with the win32
# threading model (the program has no threads, and the posix model would link
# in winpthreads, and its licence, as well), and wine64, through which the
# test binary, built for this machine, starts the program. Debian keeps
# wine64 out of the PATH, in wine's own folder. Each tool missing is named by
# the Debian package that brings it.
cmake_policy(VERSION 3.25)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triplet x86_64-w64-mingw32)
find_program(cross_compiler ${triplet}-g++-win32 NO_CACHE)
if(NOT cross_compiler)
    message(FATAL_ERROR "digit-splitter: ${triplet}-g++-win32 not found; install the Debian "
        "package g++-mingw-w64-x86-64-win32")
endif()
set(CMAKE_CXX_COMPILER ${cross_compiler})
find_program(emulator wine64 HINTS /usr/lib/wine NO_CACHE)
if(NOT emulator)
    message(FATAL_ERROR "digit-splitter: wine64 not found; install the Debian package wine64")
endif()
# Started explicitly rather than through binfmt_misc, which is not there on
# every machine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${emulator})
# Libraries and headers come from the cross compiler's own folders; programs
# used while building are this machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
