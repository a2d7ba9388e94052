# The toolchain's probes and the hardening. Decides what this compiler,
# standard library and linker can build, asked of them rather than guessed
# from their names, and stops configure at once where they cannot build the
# program at all: C++23's <expected>, and on a 32-bit Linux target a time_t
# of 64 bits. Then each protection of the hardening (doc/design.md) that
# SESSION_DEMO_HARDEN asks for, whether relative relocations can be packed,
# and whether a static program can be static-pie. It sets, for
# cmake/program.cmake:
#   hardening_compile_options, hardening_link_options  what the toolchain takes
#   packed_relocations   the link option that packs them, or nothing
#   static_default       SESSION_DEMO_STATIC's default: on where it can link
include(CheckCXXSourceCompiles)
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CMakePushCheckState)

# The one C++23 part that the code needs is std::expected. A compiler or
# standard library without it would fail only at the first source file, so
# configure says so at once, with the versions that serve. A test program
# that fails for another reason (a flag the compiler refuses, say) is shown
# by the compiler's own first error.
try_compile(SESSION_DEMO_HAS_EXPECTED
  SOURCE_FROM_CONTENT expected.cpp [[
    #include <expected>
    int main() {
      const std::expected<int, int> value = 0;
      return *value;
    }
  ]]
  CXX_STANDARD 23 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF
  NO_CACHE
  OUTPUT_VARIABLE expected_output)
if(NOT SESSION_DEMO_HAS_EXPECTED)
  string(REGEX MATCH "[^\n]*error: [^\n]*" first_error "${expected_output}")
  set(compiler "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} (${CMAKE_CXX_COMPILER})")
  if(NOT first_error MATCHES "expected")
    message(FATAL_ERROR
      "${compiler} does not compile a C++23 test program with CMAKE_CXX_FLAGS "
      "\"${CMAKE_CXX_FLAGS}\": ${first_error}")
  endif()
  message(FATAL_ERROR
    "${compiler} with its standard library has no C++23 <expected>, which session-demo needs "
    "(${first_error}). It is there from g++ 12 with libstdc++ 12, clang 16 with libc++ 16, "
    "and Apple clang from Xcode 15. On Debian 12, whose g++ is g++ 12: apt-get install g++, "
    "then configure afresh in a new build folder with CXX=g++.")
endif()

# A 32-bit Linux target's C library counts seconds in 32 bits unless asked
# for 64, and so would stop reading the clock in January 2038; its file
# offsets go with it, as Debian's 64-bit time builds them. Every target,
# GoogleTest's too, is built alike, so that no interface between them
# differs in the width of time_t or off_t.
set(time_definitions "")
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(time_definitions _TIME_BITS=64 _FILE_OFFSET_BITS=64)
endif()
add_compile_definitions(${time_definitions})
list(TRANSFORM time_definitions PREPEND -D OUTPUT_VARIABLE time_flags)
set(time_flags_shown "${time_flags}")
if(NOT time_flags)
  set(time_flags_shown "no definition of _TIME_BITS")
endif()
try_compile(SESSION_DEMO_TIME_IS_64_BITS
  SOURCE_FROM_CONTENT time_width.cpp [[
    #include <ctime>
    static_assert(sizeof(std::time_t) >= 8);
    int main() { return 0; }
  ]]
  COMPILE_DEFINITIONS ${time_flags}
  CXX_STANDARD 23
  NO_CACHE)
if(NOT SESSION_DEMO_TIME_IS_64_BITS)
  message(FATAL_ERROR
    "time_t is narrower than 64 bits on ${CMAKE_SYSTEM_NAME} ${CMAKE_SYSTEM_PROCESSOR} with "
    "${time_flags_shown}: session-demo would read the clock wrongly from 2038 on.")
endif()

# What this toolchain accepts, asked of it rather than guessed from its name:
# each target gets the protections it has. Control-flow protection exists on
# x86 alone, where the compiler must also accept it.
set(hardening_compile_options "")
set(hardening_link_options "")
if(SESSION_DEMO_HARDEN)
  set(hardening_compile_options -fPIE)
  set(wanted -fstack-protector-strong -fstack-clash-protection)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$")
    list(APPEND wanted -fcf-protection=full)
  endif()
  foreach(flag IN LISTS wanted)
    string(MAKE_C_IDENTIFIER "SESSION_DEMO_CXX_ACCEPTS${flag}" accepted)
    check_cxx_compiler_flag(${flag} ${accepted})
    if(${accepted})
      list(APPEND hardening_compile_options ${flag})
    else()
      message(STATUS "Hardening: ${CMAKE_CXX_COMPILER} refuses ${flag}; built without it")
    endif()
  endforeach()
  check_linker_flag(CXX "LINKER:-z,relro,-z,now" SESSION_DEMO_LINKS_RELRO_NOW)
  if(NOT SESSION_DEMO_LINKS_RELRO_NOW)
    message(FATAL_ERROR "The linker refuses -z relro -z now, which hardening needs; configure "
                        "with -DSESSION_DEMO_HARDEN=OFF to build without")
  endif()
  list(APPEND hardening_link_options LINKER:-z,relro,-z,now)
endif()
# Relative relocations packed into a bitmap (DT_RELR) where the linker and C
# library both have them: fewer bytes to load and a shorter start-up for a
# position-independent program. A linker that does not know the option only
# warns that it ignores it, so the probe makes warnings fatal.
set(packed_relocations "")
if(on_linux AND SESSION_DEMO_PACK_RELOCATIONS)
  check_linker_flag(CXX "LINKER:--fatal-warnings,-z,pack-relative-relocs"
                    SESSION_DEMO_LINKS_PACKED_RELOCATIONS)
  if(SESSION_DEMO_LINKS_PACKED_RELOCATIONS)
    set(packed_relocations LINKER:-z,pack-relative-relocs)
  endif()
endif()

# A static session-demo starts without loading the C++ runtime, which is most
# of what a run of it costs. macOS cannot link statically, so it is Linux-only.
# Hardened, it must be static-pie, which some C libraries' start files do not
# provide (Debian's for s390x and armhf have no rcrt1.o): there the default is
# a dynamic, position-independent program.
set(static_default ${on_linux})
if(on_linux AND SESSION_DEMO_HARDEN)
  cmake_push_check_state(RESET)
  set(CMAKE_REQUIRED_FLAGS -fPIE)
  check_linker_flag(CXX -static-pie SESSION_DEMO_LINKS_STATIC_PIE)
  cmake_pop_check_state()
  if(NOT SESSION_DEMO_LINKS_STATIC_PIE)
    set(static_default OFF)
  endif()
endif()
