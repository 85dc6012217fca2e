# One static library per subsystem folder and one test program per library.
#
#   xyl_library(xyl_core DEPS xyl_platform_kernel [PACKAGES zlib ...] [SOURCES extra.cpp])
#     Builds every *.cpp of the calling folder (not its tests/) into a static library.
#     PACKAGES are pkg-config module names linked privately.
#   xyl_tests(xyl_core [DEPS ...] [LABELS threads] [ISOLATED Suite ...])
#     Builds every tests/*.cpp of the folder into <library>_tests, registered with ctest.
#     Each ISOLATED test suite runs in a process of its own (for tests of process-wide
#     state, such as the live-object chain, that other tests would disturb).

find_package(PkgConfig QUIET)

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
endfunction()

function(xyl_tests library)
  if(NOT XYL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS;ISOLATED" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  if(NOT sources)
    return()
  endif()
  set(target ${library}_tests)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${library} ${ARG_DEPS} xyl_test_main GTest::gtest GTest::gmock)
  # Tests find their fixtures and helper scripts through these.
  target_compile_definitions(${target} PRIVATE
    XYL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    XYL_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  set(shared_filter "*")
  if(ARG_ISOLATED)
    list(JOIN ARG_ISOLATED ".*:" excluded)
    set(shared_filter "-${excluded}.*")
  endif()
  add_test(NAME ${library} COMMAND ${target} --gtest_brief=1 --gtest_filter=${shared_filter})
  set_tests_properties(${library} PROPERTIES LABELS "${library};${ARG_LABELS}")
  foreach(suite IN LISTS ARG_ISOLATED)
    add_test(NAME ${library}.${suite} COMMAND ${target} --gtest_brief=1 --gtest_filter=${suite}.*)
    set_tests_properties(${library}.${suite} PROPERTIES LABELS "${library};${ARG_LABELS}")
  endforeach()
endfunction()

function(xyl_benchmark name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
endfunction()
