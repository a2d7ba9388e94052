# Cross-compiles for macOS from Linux with Zig's clang, libc++ and macOS
# headers (tools/macos-cross fetches them and writes the compiler wrappers
# this file names). The including toolchain file sets
# SESSION_DEMO_MACOS_TARGET (x86_64 or aarch64) first.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR ${SESSION_DEMO_MACOS_TARGET})

set(toolchain ${CMAKE_CURRENT_LIST_DIR}/../build/macos-toolchain)
cmake_path(NORMAL_PATH toolchain)
set(CMAKE_C_COMPILER ${toolchain}/bin/${SESSION_DEMO_MACOS_TARGET}-macos-cc)
set(CMAKE_CXX_COMPILER ${toolchain}/bin/${SESSION_DEMO_MACOS_TARGET}-macos-c++)
if(NOT EXISTS ${CMAKE_CXX_COMPILER})
  message(FATAL_ERROR "${CMAKE_CXX_COMPILER} is not there: tools/macos-cross fetches the "
                      "toolchain and writes it")
endif()
# Apple's tools, as LLVM's own builds of them (Debian's llvm-19).
set(CMAKE_AR /usr/bin/llvm-ar-19)
set(CMAKE_RANLIB /usr/bin/llvm-ranlib-19)
set(CMAKE_INSTALL_NAME_TOOL /usr/bin/llvm-install-name-tool-19)
set(CMAKE_OTOOL /usr/bin/llvm-otool-19)
# Nothing of the build machine's own: its headers, libraries and packages
# (Debian's GoogleTest and Google Benchmark) are Linux's.
set(CMAKE_FIND_ROOT_PATH ${toolchain})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
