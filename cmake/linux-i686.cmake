# Linux on 32-bit x86, with Debian's g++-i686-linux-gnu.
set(SESSION_DEMO_LINUX_TRIPLE i686-linux-gnu)
set(SESSION_DEMO_QEMU i386)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
