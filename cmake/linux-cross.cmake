# Cross-compiles for Linux on another processor with Debian's cross
# compilers (g++-<triple>), and runs what it builds under qemu-user
# (qemu-user-static). The including toolchain file sets
# SESSION_DEMO_LINUX_TRIPLE (s390x-linux-gnu, ...), CMAKE_SYSTEM_PROCESSOR
# and SESSION_DEMO_QEMU (qemu's name for the processor).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${SESSION_DEMO_LINUX_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${SESSION_DEMO_LINUX_TRIPLE}-g++)
find_program(cross_compiler ${CMAKE_CXX_COMPILER})
if(NOT cross_compiler)
  message(FATAL_ERROR "${CMAKE_CXX_COMPILER} is not installed (Debian: apt-get install "
                      "g++-${SESSION_DEMO_LINUX_TRIPLE} qemu-user-static)")
endif()

# The target's own headers and libraries, never the build machine's
# (Debian's GoogleTest and Google Benchmark are built for it).
set(CMAKE_FIND_ROOT_PATH /usr/${SESSION_DEMO_LINUX_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The emulator that runs the target's programs where this machine cannot:
# ctest starts the tests through it, and the tests start the programs they
# run (session-demo, the time oracle) through it too. -L names the target's
# C library for a dynamic program. A build whose programs a private
# binfmt_misc runs (tools/with-qemu) may configure it empty. The host's own
# processor family (i686 on x86-64) needs none.
set(native OFF)
if(SESSION_DEMO_QEMU STREQUAL "i386" AND CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
  set(native ON)
endif()
# The tests name the emulator where it keeps them from what they check.
set(SESSION_DEMO_EMULATION "")
if(NOT native)
  set(SESSION_DEMO_EMULATION "qemu-user (qemu-${SESSION_DEMO_QEMU}-static)")
endif()
if(SESSION_DEMO_EMULATION AND NOT DEFINED CACHE{CMAKE_CROSSCOMPILING_EMULATOR})
  find_program(qemu_user qemu-${SESSION_DEMO_QEMU}-static)
  if(NOT qemu_user)
    message(FATAL_ERROR "qemu-${SESSION_DEMO_QEMU}-static is not installed, and it runs the "
                        "tests (Debian: apt-get install qemu-user-static)")
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR "${qemu_user};-L;/usr/${SESSION_DEMO_LINUX_TRIPLE}" CACHE STRING
      "The command that runs the target's programs on this machine")
endif()
