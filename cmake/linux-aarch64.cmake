# Linux on 64-bit Arm, with Debian's g++-aarch64-linux-gnu.
set(SESSION_DEMO_LINUX_TRIPLE aarch64-linux-gnu)
set(SESSION_DEMO_QEMU aarch64)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
