# The program's build: the options that every target of the project is
# compiled and linked with (warnings, sanitizers, the hardening that
# cmake/toolchain.cmake found, no run-time type information), as the
# interface library project_options, and the way session-demo is linked,
# which the benchmarks' C floor shares (session_demo_link_as_program). It
# refuses the options that cannot link together.
if(SESSION_DEMO_STATIC AND APPLE)
  message(FATAL_ERROR "SESSION_DEMO_STATIC=ON cannot link on macOS, which has no static "
                      "C library; configure with -DSESSION_DEMO_STATIC=OFF (the default there).")
endif()
if(SESSION_DEMO_STATIC AND SESSION_DEMO_HARDEN AND NOT SESSION_DEMO_LINKS_STATIC_PIE)
  message(FATAL_ERROR "This toolchain does not link a static-pie program, which a static "
                      "hardened session-demo is; configure with -DSESSION_DEMO_STATIC=OFF "
                      "(a dynamic position-independent program, the default here) or "
                      "-DSESSION_DEMO_HARDEN=OFF.")
endif()

# Warnings (and sanitizers) for every target of the project.
add_library(project_options INTERFACE)
target_compile_options(project_options INTERFACE -Wall -Wextra -Wpedantic
  $<$<BOOL:${SESSION_DEMO_WARNINGS_AS_ERRORS}>:-Werror>)
# The project's code asks no object its type at run time (no typeid, no
# dynamic_cast; std::any tells its types apart without), so its objects
# carry no type information, which start-up would otherwise relocate. The
# sanitizer builds keep it for UndefinedBehaviorSanitizer's check of virtual
# calls, which reads it.
if(NOT SESSION_DEMO_SANITIZE)
  target_compile_options(project_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-fno-rtti>)
else()
  target_compile_options(project_options INTERFACE
    -fsanitize=${SESSION_DEMO_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  # g++ 12 reports uninitialised reads inside the sanitizers' instrumentation
  # of <regex> (which the tests use) that are not there; the other builds keep
  # the warning. clang has no such warning and rejects its name.
  target_compile_options(project_options INTERFACE
    $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
  target_link_options(project_options INTERFACE -fsanitize=${SESSION_DEMO_SANITIZE})
  # The standard libraries' own checks too (an empty optional or expected
  # read, a view or string indexed past its end), which the sanitizers do
  # not see when the bytes beyond are the program's own.
  target_compile_definitions(project_options INTERFACE _GLIBCXX_ASSERTIONS
    _LIBCPP_HARDENING_MODE=_LIBCPP_HARDENING_MODE_EXTENSIVE)
endif()

# Position-independent code is asked for by hand: CMake's own
# POSITION_INDEPENDENT_CODE would put -pie after -static-pie at the link, and
# so make the static program dynamic.
target_compile_options(project_options INTERFACE ${hardening_compile_options})
target_link_options(project_options INTERFACE ${hardening_link_options} ${packed_relocations})
if(SESSION_DEMO_HARDEN AND NOT SESSION_DEMO_SANITIZE)
  # _FORTIFY_SOURCE needs the optimiser, and a packager's own value (Debian
  # passes 2) gives way to this one without a redefinition warning. The
  # sanitizer builds leave it out: its checked copies hide accesses from
  # AddressSanitizer, which checks them better.
  target_compile_options(project_options INTERFACE
    "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3>")
endif()

# Links `target` as session-demo is linked: the program, and the benchmarks'
# C floor of a whole run (bench/), which is built alike so that the two are
# compared on the same footing.
function(session_demo_link_as_program target)
  if(SESSION_DEMO_STATIC AND NOT SESSION_DEMO_SANITIZE)
    # --gc-sections drops the parts of the static C and C++ runtimes that
    # nothing calls; a smaller image is a smaller resident size.
    target_link_options(${target} PRIVATE
      $<IF:$<BOOL:${SESSION_DEMO_HARDEN}>,-static-pie,-static> -Wl,--gc-sections)
  elseif(SESSION_DEMO_HARDEN)
    target_link_options(${target} PRIVATE -pie)
  elseif(APPLE)
    # Apple's linker spells the same dead-code removal -dead_strip.
    target_link_options(${target} PRIVATE -Wl,-dead_strip)
  endif()
endfunction()
