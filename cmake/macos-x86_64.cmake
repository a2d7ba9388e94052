# macOS 11 or later on 64-bit x86, cross-compiled (see macos-zig.cmake).
set(SESSION_DEMO_MACOS_TARGET x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/macos-zig.cmake)
