# What the cross toolchain files share: the compilers for DIGIT_SPLITTER_TARGET
# and the emulator DIGIT_SPLITTER_QEMU, each found or named by the Debian
# package that brings it.
string(REPLACE "_" "-" package_suffix "${DIGIT_SPLITTER_TARGET}")
find_program(cross_compiler ${DIGIT_SPLITTER_TARGET}-g++ NO_CACHE)
if(NOT cross_compiler)
    message(FATAL_ERROR "digit-splitter: ${DIGIT_SPLITTER_TARGET}-g++ not found; install the "
        "Debian package g++-${package_suffix}")
endif()
set(CMAKE_CXX_COMPILER ${cross_compiler})
find_program(emulator ${DIGIT_SPLITTER_QEMU} NO_CACHE)
if(NOT emulator)
    message(FATAL_ERROR "digit-splitter: ${DIGIT_SPLITTER_QEMU} not found; install the Debian "
        "package qemu-user-static")
endif()
# Started explicitly rather than through binfmt_misc, which is not there on
# every machine and, with Debian's flags, hands a program whose standard input
# is closed its own file as input.
set(CMAKE_CROSSCOMPILING_EMULATOR ${emulator})
# Libraries and headers come from the cross compiler's own folders; programs
# used while building are this machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${DIGIT_SPLITTER_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
