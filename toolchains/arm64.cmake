# Cross-builds for Debian's arm64 with Debian's cross compiler; the test binary,
# built for this machine, runs the program under qemu-user-static.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(DIGIT_SPLITTER_TARGET aarch64-linux-gnu)
set(DIGIT_SPLITTER_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
