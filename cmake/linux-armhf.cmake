# Linux on 32-bit Arm with hardware floating point (ARMv7), with Debian's
# g++-arm-linux-gnueabihf.
set(SESSION_DEMO_LINUX_TRIPLE arm-linux-gnueabihf)
set(SESSION_DEMO_QEMU arm)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
