# Compiler switches shared by every target of the tree.

find_program(XYL_CCACHE ccache)
if(XYL_CCACHE)
  # A clone in another folder must hit the same cache entries: paths below the
  # source root are hashed relative to it and the working directory is not
  # hashed (debug information is mapped to relative paths below).
  set(launcher env "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}" CCACHE_NOHASHDIR=true "${XYL_CCACHE}")
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()

# XYL_SANITIZE: empty, "address" (ASan + UBSan) or "thread" (TSan).
set(XYL_SANITIZE "" CACHE STRING "Sanitizer set: empty, address or thread")

add_library(xyl_options INTERFACE)
target_compile_options(xyl_options INTERFACE -Wall -Wextra "-fdebug-prefix-map=${PROJECT_SOURCE_DIR}=.")
# GCC 12 reports impossible overlaps in inlined std::basic_string copies at -O2
# (a known false positive of that release); later releases do not.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(xyl_options INTERFACE -Wno-restrict)
endif()
target_include_directories(xyl_options INTERFACE "${PROJECT_SOURCE_DIR}")

if(XYL_SANITIZE STREQUAL "address")
  target_compile_options(xyl_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                               -fno-sanitize-recover=undefined)
  target_link_options(xyl_options INTERFACE -fsanitize=address,undefined)
elseif(XYL_SANITIZE STREQUAL "thread")
  target_compile_options(xyl_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(xyl_options INTERFACE -fsanitize=thread)
elseif(NOT XYL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "XYL_SANITIZE must be empty, address or thread")
endif()

find_package(Threads REQUIRED)
target_link_libraries(xyl_options INTERFACE Threads::Threads)
