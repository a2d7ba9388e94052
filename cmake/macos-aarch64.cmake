# macOS 11 or later on Apple silicon, cross-compiled (see macos-zig.cmake).
set(SESSION_DEMO_MACOS_TARGET aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/macos-zig.cmake)
