# Linux on 64-bit, big-endian IBM Z, with Debian's g++-s390x-linux-gnu.
set(SESSION_DEMO_LINUX_TRIPLE s390x-linux-gnu)
set(SESSION_DEMO_QEMU s390x)
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
