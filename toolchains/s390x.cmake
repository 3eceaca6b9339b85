# Cross-builds for Debian's s390x with Debian's cross compiler; the test binary,
# built for this machine, runs the program under qemu-user-static.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(DIGIT_SPLITTER_TARGET s390x-linux-gnu)
set(DIGIT_SPLITTER_QEMU qemu-s390x-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
