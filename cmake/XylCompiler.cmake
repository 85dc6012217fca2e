# Compiler switches shared by every target of the tree.

find_program(XYL_CCACHE ccache)
if(XYL_CCACHE)
  # A clone in another folder must hit the same cache entries: paths below the
  # source root are hashed relative to it and the working directory is not
  # hashed (debug information is mapped to relative paths below). The test programs'
  # precompiled header is cached only with pch_defines and time_macros allowed (no
  # code here reads __DATE__ or __TIME__). Depend mode: a miss takes the included files
  # from the compiler's own dependency file (-MD, which every compile here has) instead of
  # running the preprocessor once more, which cost a cold build about a twelfth of a
  # release compile; hits are direct-mode hits as before.
  set(launcher env "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}" CCACHE_NOHASHDIR=true CCACHE_DEPEND=true
               "CCACHE_SLOPPINESS=pch_defines,time_macros" "${XYL_CCACHE}")
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()

# XYL_SANITIZE: empty, "address" (ASan + UBSan) or "thread" (TSan).
set(XYL_SANITIZE "" CACHE STRING "Sanitizer set: empty, address or thread")

option(XYL_WERROR "Treat compiler warnings as errors (CI turns this on)" OFF)
# The standard library checks indexes and preconditions (no ABI change); on in Debug,
# which is what the test and fuzz builds use.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(xyl_assertions_default ON)
else()
  set(xyl_assertions_default OFF)
endif()
option(XYL_STDLIB_ASSERTIONS "Build with the standard library's assertions" ${xyl_assertions_default})

add_library(xyl_options INTERFACE)
target_compile_options(xyl_options INTERFACE -Wall -Wextra -Wnon-virtual-dtor -Woverloaded-virtual
                                             "-fdebug-prefix-map=${PROJECT_SOURCE_DIR}=.")
if(XYL_WERROR)
  target_compile_options(xyl_options INTERFACE -Werror)
endif()
if(XYL_STDLIB_ASSERTIONS)
  target_compile_definitions(xyl_options INTERFACE _GLIBCXX_ASSERTIONS)
endif()
target_include_directories(xyl_options INTERFACE "${PROJECT_SOURCE_DIR}")

# Sanitizer builds keep line tables and function names only (-g1): what their reports and
# a backtrace need, at less compile time and object size than full debug information.
# They are optimised for debugging (-Og): the tests' run time is most of what CI spends on
# these trees, and -Og takes a quarter off it for a seventh more compiling, where -O1 nearly
# doubles the compiling for no more gain (figures: docs/ci.md). A keep-alive that only a
# local holds is no longer seen by the leak checker: tests hold such objects in `used`
# statics. Clang (the fuzz tree) reads -Og as -O1. XYL_SANITIZER_FULL_DEBUG=ON for a
# debugger session in such a build: full debug information and no optimisation.
option(XYL_SANITIZER_FULL_DEBUG "Full debug information (-g) and -O0 in sanitizer builds" OFF)
if(XYL_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "Debug" AND NOT XYL_SANITIZER_FULL_DEBUG)
  target_compile_options(xyl_options INTERFACE -g1 -Og)
endif()

if(XYL_SANITIZE STREQUAL "address")
  target_compile_options(xyl_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                               -fno-sanitize-recover=undefined)
  target_link_options(xyl_options INTERFACE -fsanitize=address,undefined)
  # Programs at a fixed address: the sanitizers' data (a source location and type for each
  # check, a descriptor for each global) holds about 3 million pointers in a test program,
  # which a position-independent one relocates at every start: 70 MB of relocations, 18
  # thousand page faults and 0.07 s of CPU in each process a test starts, two fifths of an
  # empty start. The release build stays position-independent.
  target_link_options(xyl_options INTERFACE "$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>")
elseif(XYL_SANITIZE STREQUAL "thread")
  target_compile_options(xyl_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(xyl_options INTERFACE -fsanitize=thread)
elseif(NOT XYL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "XYL_SANITIZE must be empty, address or thread")
endif()

# The linker: lld where it is installed (scripts/install-deps.sh installs it), which links a
# sanitized test program in about half the CPU time of the default linker; links are most of
# a build whose compiles come from the cache. Without it the default linker serves.
find_program(XYL_LLD ld.lld)
if(XYL_LLD)
  target_link_options(xyl_options INTERFACE -fuse-ld=lld)
endif()

find_package(Threads REQUIRED)
target_link_libraries(xyl_options INTERFACE Threads::Threads)
