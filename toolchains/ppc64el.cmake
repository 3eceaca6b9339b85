# Cross-builds for Debian's ppc64el with Debian's cross compiler; the test binary,
# built for this machine, runs the program under qemu-user-static.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(DIGIT_SPLITTER_TARGET powerpc64le-linux-gnu)
set(DIGIT_SPLITTER_QEMU qemu-ppc64le-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
