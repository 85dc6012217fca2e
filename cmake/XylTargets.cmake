# One static library per subsystem folder and one test program per library.
#
#   xyl_library(xyl_core DEPS xyl_platform_kernel [PACKAGES zlib ...] [SOURCES extra.cpp])
#     Builds every *.cpp of the calling folder (not its tests/) into a static library.
#     PACKAGES are pkg-config module names linked privately.
#   xyl_tests(xyl_core [DEPS ...] [LABELS threads] [ISOLATED Suite ...] [TIMEOUT seconds])
#     Builds every tests/*.cpp of the folder into <library>_tests. Each GoogleTest case
#     becomes a ctest entry of its own, named <library>.<Suite>.<Test>, labelled with the
#     library's name and LABELS, so a failure names its test and `ctest -j` spreads slow
#     suites. Every case runs in a process of its own, which also covers the ISOLATED
#     suites (tests of process-wide state, such as the live-object chain); the argument
#     is kept for the callers that name them. Each case is killed after TIMEOUT seconds
#     (default XYL_TEST_TIMEOUT, or XYL_THREADS_TEST_TIMEOUT for programs labelled threads;
#     twice that under ThreadSanitizer).
#   xyl_benchmark(name sources... DEPS ...)
#     A Google Benchmark program in <build>/bench.
#
# XYL_BUILD_ONLY_LABEL=<label>: `all` builds only the test programs carrying that label
# (and what they link); the other targets stay defined, so callers need no care. A fuzz
# build without tests likewise builds only the fuzz targets and what they link.

include(GoogleTest)
find_package(PkgConfig QUIET)

set(XYL_TEST_TIMEOUT 300 CACHE STRING "Seconds one test case may run before ctest kills it")
set(XYL_THREADS_TEST_TIMEOUT 150 CACHE STRING "Time limit of one case in programs labelled threads")
set(XYL_BUILD_ONLY_LABEL "" CACHE STRING "Build only the test programs with this label (empty: everything)")

# Unity builds compile a library's files in batches, one compiler start and one pass over
# the shared headers per batch. Libraries only: test files keep file-local helpers of the
# same name. Off by default (a batch can hide a missing include; the Release build, which
# never batches, still catches those): see docs/ci.md for what they save.
option(XYL_UNITY_BUILD "Compile each library in unity batches (not in Release builds)" OFF)
set(XYL_UNITY_BATCH 8 CACHE STRING "Source files per unity batch")

function(xyl_unity target)
  if(XYL_UNITY_BUILD AND NOT CMAKE_BUILD_TYPE STREQUAL "Release")
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${XYL_UNITY_BATCH})
    # GCC takes a batched .cpp for a header shared between files and warns about its
    # types that use file-local ones; in a batch it is still compiled once.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

function(xyl_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PACKAGES;PUBLIC_PACKAGES;SOURCES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_library(${name} STATIC ${sources} ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC xyl_options ${ARG_DEPS})
  foreach(pkg IN LISTS ARG_PACKAGES)
    string(MAKE_C_IDENTIFIER "XYLPKG_${pkg}" var)
    pkg_check_modules(${var} REQUIRED IMPORTED_TARGET ${pkg})
    target_link_libraries(${name} PRIVATE PkgConfig::${var})
  endforeach()
  foreach(pkg IN LISTS ARG_PUBLIC_PACKAGES)
    string(MAKE_C_IDENTIFIER "XYLPKG_${pkg}" var)
    pkg_check_modules(${var} REQUIRED IMPORTED_TARGET ${pkg})
    target_link_libraries(${name} PUBLIC PkgConfig::${var})
  endforeach()
  # Built only for what needs them when only some test programs or only the fuzz targets are wanted.
  if(XYL_BUILD_ONLY_LABEL OR (XYL_BUILD_FUZZ AND NOT XYL_BUILD_TESTS))
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
  xyl_unity(${name})
endfunction()

function(xyl_tests library)
  if(NOT XYL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT" "DEPS;LABELS;ISOLATED;SUITE_LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  if(NOT sources)
    return()
  endif()
  set(target ${library}_tests)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${library} ${ARG_DEPS} xyl_test_main GTest::gtest GTest::gmock)
  # ThreadSanitizer runs the same code several times slower than AddressSanitizer.
  set(tsan_factor 1)
  if(XYL_SANITIZE STREQUAL "thread")
    set(tsan_factor 2)
  endif()
  math(EXPR threads_timeout "${XYL_THREADS_TEST_TIMEOUT} * ${tsan_factor}")
  # SUITE_LABELS Suite=label ...: extra labels for the cases of one suite only
  # (parameterized instances "Prefix/Suite.Test/N" included); a suite labelled
  # threads also takes the thread tests' time limit.
  set(suite_labels "")
  set(suite_label_code "")
  foreach(pair IN LISTS ARG_SUITE_LABELS)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 suite)
    list(GET pair 1 label)
    list(APPEND suite_labels ${label})
    string(APPEND suite_label_code
      "  if(case MATCHES \"^${library}\\\\.([^./]*/)?${suite}(/[0-9]+)?\\\\.\")\n"
      "    list(APPEND case_labels ${label})\n")
    if(label STREQUAL "threads")
      string(APPEND suite_label_code "    set(case_timeout ${threads_timeout})\n")
    endif()
    string(APPEND suite_label_code "  endif()\n")
  endforeach()
  if(XYL_BUILD_ONLY_LABEL AND NOT XYL_BUILD_ONLY_LABEL IN_LIST ARG_LABELS
     AND NOT XYL_BUILD_ONLY_LABEL IN_LIST suite_labels)
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()

  set(timeout ${XYL_TEST_TIMEOUT})
  if("threads" IN_LIST ARG_LABELS)
    set(timeout ${XYL_THREADS_TEST_TIMEOUT})
  endif()
  if(ARG_TIMEOUT)
    set(timeout ${ARG_TIMEOUT})
  endif()
  math(EXPR timeout "${timeout} * ${tsan_factor}")

  # The cases are listed after each link (a program that is not built yields one
  # failing <program>_NOT_BUILT entry without labels). gtest_discover_tests passes
  # properties as a flat list, which cannot carry two labels, so a second file run
  # after the list sets them on every case it found.
  gtest_discover_tests(${target}
    TEST_PREFIX "${library}."
    TEST_LIST ${target}_CASES
    DISCOVERY_TIMEOUT 120
    DISCOVERY_MODE POST_BUILD
    EXTRA_ARGS --gtest_brief=1
    # GoogleTest's own names (Suite/0.Test, not the printed type or value): a printed
    # value can hold "[" or "]", and such a case is left out of the list below, so it
    # would run without its labels, time limit and source folder.
    NO_PRETTY_TYPES
    NO_PRETTY_VALUES)
  set(labels ${library} ${ARG_LABELS})
  # Tests find their fixtures and helper scripts at run time (tests/support/test_paths.h),
  # which keeps the source folder's path out of compile lines and the compiler cache
  # shared between clones in different folders.
  set(properties_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake")
  file(WRITE "${properties_file}"
    "foreach(case IN LISTS ${target}_CASES)\n"
    "  set(case_labels ${labels})\n"
    "  set(case_timeout ${timeout})\n"
    "${suite_label_code}"
    "  set_tests_properties(\"\${case}\" PROPERTIES\n"
    "    LABELS \"\${case_labels}\"\n"
    "    TIMEOUT \${case_timeout}\n"
    "    ENVIRONMENT \"XYL_SOURCE_DIR=${PROJECT_SOURCE_DIR}\")\n"
    "endforeach()\n"
    # A program that listed no case (or was not built) stays one failing entry with the
    # program's labels, so neither the full run nor a label selection passes without it.
    "if(NOT ${target}_CASES)\n"
    "  add_test(${target}_LISTED_NO_CASES ${target}_LISTED_NO_CASES)\n"
    "  set_tests_properties(${target}_LISTED_NO_CASES PROPERTIES LABELS \"${labels}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${properties_file}")
endfunction()

function(xyl_benchmark name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
endfunction()
