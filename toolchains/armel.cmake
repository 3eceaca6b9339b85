# Cross-builds for Debian's armel with Debian's cross compiler; the test binary,
# built for this machine, runs the program under qemu-user-static.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(DIGIT_SPLITTER_TARGET arm-linux-gnueabi)
set(DIGIT_SPLITTER_QEMU qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
