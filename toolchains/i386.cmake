# Cross-builds for Debian's i386 with Debian's cross compiler; the test binary,
# built for this machine, runs the program under qemu-user-static.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(DIGIT_SPLITTER_TARGET i686-linux-gnu)
set(DIGIT_SPLITTER_QEMU qemu-i386-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
