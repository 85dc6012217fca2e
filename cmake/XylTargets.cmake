# One static library per subsystem folder and one test program per library.
#
#   xyl_library(xyl_core DEPS xyl_platform_kernel [PACKAGES zlib ...] [SOURCES extra.cpp])
#     Builds every *.cpp of the calling folder (not its tests/) into a static library.
#     PACKAGES are pkg-config module names linked privately.
#   xyl_tests(xyl_core [DEPS ...] [LABELS threads] [SUITE_LABELS Suite=label ...]
#             [ISOLATED Suite ...] [TIMEOUT seconds] [SUITE_COSTS Suite=seconds ...]
#             [REAL_TIME Suite ...])
#     Builds every tests/*.cpp of the folder into <library>_tests. Each GoogleTest suite
#     becomes a ctest entry, <library>.<Suite>, that runs its cases in one process,
#     labelled with the library's name, LABELS and the suite's SUITE_LABELS; the
#     ISOLATED suites (tests of process-wide state, such as the live-object chain) get an
#     entry per case, <library>.<Suite>.<Test>. A failing case is named in its entry's
#     output. Each case may take TIMEOUT seconds (default XYL_TEST_TIMEOUT, or
#     XYL_THREADS_TEST_TIMEOUT for programs and suites labelled threads; twice that under
#     ThreadSanitizer); a suite's entry up to three cases' worth. SUITE_COSTS gives the
#     suites that run far longer than the rest their entry's ctest COST (about their
#     seconds on a loaded machine), so a parallel ctest starts them first even in a fresh
#     tree without timing history, instead of waiting on one started last (each case entry
#     of an ISOLATED suite gets it whole); a pair that names no suite of the program fails
#     its link step. REAL_TIME names the suites whose cases measure or wait on real time
#     (a bound on how long something takes, a real-time script, a wait with a deadline
#     shorter than the case's limit): when ./test.sh runs more entries than cores, no
#     more entries than cores run beside theirs (XylListCases.cmake gives the slots).
#   xyl_test_fixture(name FOR program COMMAND generator... [ARGS ...] [INPUTS ...])
#     A fixture that tools generate, made once per build tree (see below).
#   xyl_benchmark(name sources... DEPS ...)
#     A Google Benchmark program in <build>/bench, built by the target xyl_benchmarks.
#
# XYL_BUILD_ONLY_LABEL=<label>: `all` builds only the test programs carrying that label,
# from only the files of the suites carrying it where a program labels some suites only,
# and what they link; the other targets stay defined, so callers need no care. A fuzz
# build without tests likewise builds only the fuzz targets and what they link.

set(XYL_LIST_CASES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/XylListCases.cmake")
set(XYL_MAKE_FIXTURE_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/make_fixture.sh")
find_package(PkgConfig QUIET)

set(XYL_TEST_TIMEOUT 300 CACHE STRING "Seconds one test case may run before ctest kills it")
set(XYL_THREADS_TEST_TIMEOUT 150 CACHE STRING "Time limit of one case in programs labelled threads")
set(XYL_BUILD_ONLY_LABEL "" CACHE STRING "Build only the test programs with this label (empty: everything)")

# Unity builds compile a target's files in batches, one compiler start and one pass over
# the shared headers per batch (see docs/ci.md for what they save). Off by default: a
# batch can hide a missing include (a release tree built by ./run.sh outside CI, which
# does not batch, still catches those in the libraries). XYL_UNITY_TESTS batches the
# test programs as well, whose file-local helpers therefore need names of their own
# within a program.
option(XYL_UNITY_BUILD "Compile each library in unity batches" OFF)
# A word that is neither a yes nor a no (a typo, "banana") would count as ON here: refused.
string(TOUPPER "${XYL_UNITY_BUILD}" xyl_unity_word)
if(NOT xyl_unity_word MATCHES "^(ON|OFF|YES|NO|Y|N|TRUE|FALSE|1|0|)$")
  message(FATAL_ERROR "XYL_UNITY_BUILD must be ON or OFF, not \"${XYL_UNITY_BUILD}\"")
endif()
option(XYL_UNITY_TESTS "Compile the test programs in unity batches too (with XYL_UNITY_BUILD)" ON)
set(XYL_UNITY_BATCH 16 CACHE STRING "Source files per unity batch, on average")

# The test programs share one precompiled header (made with xyl_test_pch, see
# tests/support/CMakeLists.txt); docs/ci.md gives what it saves.
option(XYL_TEST_PCH "Build the test programs with one shared precompiled header" ON)

# Replaces the .cpp files of <target> by batch files that include them (the files stay in
# the target as headers, for the dependency scan and editors). Our own batches, not
# CMake's UNITY_BUILD, for the compiler cache:
# - a batch names its files relative to the source root (found through the include
#   folder every target has), so a clone in another folder writes the same bytes and
#   hits the cache entries another clone stored;
# - a batch ends after a file whose path hashes to a cut (once it holds half the
#   average size; at twice the average at the latest), not after every N files, so a
#   file added or removed changes its own batch only and the others keep hitting.
# A file with SKIP_UNITY_BUILD_INCLUSION set, or that includes X11's headers, is compiled
# on its own.
function(xyl_unity target)
  if(NOT XYL_UNITY_BUILD)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(batchable "")
  set(kept "")
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" OUTPUT_VARIABLE path)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${path}" NORMALIZE inside)
    get_source_file_property(skip "${path}" SKIP_UNITY_BUILD_INCLUSION)
    # X11's headers define unscoped macros (None, Status, Bool, KeyPress, ...) that would
    # rewrite the files after them in a batch: a file that includes them compiles alone.
    if(inside AND path MATCHES "\\.cpp$" AND NOT skip)
      file(STRINGS "${path}" x11 REGEX "^[ \t]*#[ \t]*include[ \t]*<(X11/|GL/glx)")
      if(NOT x11)
        list(APPEND batchable "${path}")
        continue()
      endif()
    endif()
    list(APPEND kept "${source}")
  endforeach()
  list(SORT batchable)
  set_source_files_properties(${batchable} PROPERTIES HEADER_FILE_ONLY ON)
  math(EXPR least "(${XYL_UNITY_BATCH} + 1) / 2")
  math(EXPR most "${XYL_UNITY_BATCH} * 2")
  set(batch "")
  set(batches "")
  list(LENGTH batchable count)
  set(index 0)
  foreach(path IN LISTS batchable)
    math(EXPR index "${index} + 1")
    list(APPEND batch "${path}")
    list(LENGTH batch size)
    file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${path}")
    string(MD5 hash "${relative}")
    string(SUBSTRING "${hash}" 0 6 hash)
    math(EXPR draw "0x${hash} % ${least}")
    if(index EQUAL count OR size GREATER_EQUAL most OR (size GREATER_EQUAL least AND draw EQUAL 0))
      xyl_unity_batch(${target} "${batch}" file)
      list(APPEND batches "${file}")
      set(batch "")
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept} ${batchable} ${batches})
  # GCC takes an included .cpp for a header shared between files and warns about its
  # types that use file-local ones; in a batch it is still compiled once.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# Writes the batch file of <files> (absolute paths below the source root) and returns its
# path in <out>; a batch of one file is that file. Named for its first file; rewritten
# only when its list changes, so a configure run alone rebuilds nothing.
function(xyl_unity_batch target files out)
  list(LENGTH files size)
  list(GET files 0 first)
  if(size EQUAL 1)
    set_source_files_properties("${first}" PROPERTIES HEADER_FILE_ONLY OFF)
    set(${out} "${first}" PARENT_SCOPE)
    return()
  endif()
  file(RELATIVE_PATH name "${PROJECT_SOURCE_DIR}" "${first}")
  string(MAKE_C_IDENTIFIER "${name}" name)
  set(content "// Unity batch of ${target}, written by the configure step.\n")
  foreach(path IN LISTS files)
    file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${path}")
    string(APPEND content "#include \"${relative}\"\n")
  endforeach()
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${target}_unity/${name}.cpp")
  file(CONFIGURE OUTPUT "${file}" CONTENT "${content}" @ONLY)
  set(${out} "${file}" PARENT_SCOPE)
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

# Fixtures that tools generate, made once per build tree into <build>/fixtures/<name>/ by
# a build step that the test programs using them depend on; remade when the generator or
# one of its INPUTS changes. Every run is logged in <build>/fixtures/generator_runs.log.
#   xyl_test_fixture(picture_files FOR xyl_raster_tests
#                    COMMAND bash tests/data/make/make_picture_files.sh [ARGS ...] [INPUTS ...])
# runs "COMMAND... <outdir> ARGS..." (paths in COMMAND and INPUTS relative to the source root).
function(xyl_test_fixture name)
  cmake_parse_arguments(ARG "" "" "FOR;COMMAND;ARGS;INPUTS" ${ARGN})
  if(NOT XYL_BUILD_TESTS)
    return()
  endif()
  set(target xyl_fixture_${name})
  if(NOT TARGET ${target})
    set(out "${CMAKE_BINARY_DIR}/fixtures/${name}")
    set(command "")
    set(depends "${XYL_MAKE_FIXTURE_SCRIPT}")
    foreach(part IN LISTS ARG_COMMAND)
      if(EXISTS "${PROJECT_SOURCE_DIR}/${part}")
        set(part "${PROJECT_SOURCE_DIR}/${part}")
        list(APPEND depends "${part}")
      endif()
      list(APPEND command "${part}")
    endforeach()
    foreach(input IN LISTS ARG_INPUTS)
      list(APPEND depends "${PROJECT_SOURCE_DIR}/${input}")
    endforeach()
    add_custom_command(
      OUTPUT "${out}.made"
      COMMAND bash "${XYL_MAKE_FIXTURE_SCRIPT}" "${CMAKE_BINARY_DIR}/fixtures/generator_runs.log" "${out}"
              ${command} -- ${ARG_ARGS}
      DEPENDS ${depends}
      COMMENT "Making the test fixture ${name}"
      VERBATIM)
    add_custom_target(${target} DEPENDS "${out}.made")
  endif()
  foreach(user IN LISTS ARG_FOR)
    if(TARGET ${user})
      add_dependencies(${user} ${target})
    endif()
  endforeach()
endfunction()

# The test files of a program that a build narrowed to one label compiles: those that
# define a case of a suite carrying the label, and those that define no case at all
# (the helpers the programs' files share). A file holding cases of other suites as well
# brings them along; they stay out of the label's selection. The files left out are
# configure dependencies: a case of a labelled suite written into one of them later
# reconfigures the tree, which then compiles that file too.
function(xyl_label_sources out label suite_pairs)
  set(suites "")
  foreach(pair IN LISTS suite_pairs)
    if(pair MATCHES "^([^=]+)=(.+)$" AND CMAKE_MATCH_2 STREQUAL label)
      list(APPEND suites "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(JOIN suites "|" alternatives)
  set(picked "")
  foreach(file IN LISTS ARGN)
    file(STRINGS "${file}" defines REGEX "^[ \t]*(TYPED_)?TEST(_F|_P)?\\(")
    file(STRINGS "${file}" wanted REGEX "^[ \t]*(TYPED_)?TEST(_F|_P)?\\([ \t]*(${alternatives})[ \t]*,")
    if(wanted OR NOT defines)
      list(APPEND picked "${file}")
    else()
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
    endif()
  endforeach()
  set(${out} ${picked} PARENT_SCOPE)
endfunction()

function(xyl_tests library)
  if(NOT XYL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT" "DEPS;LABELS;ISOLATED;SUITE_LABELS;SUITE_COSTS;REAL_TIME" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  if(NOT sources)
    return()
  endif()
  set(target ${library}_tests)
  set(suite_labels "")
  foreach(pair IN LISTS ARG_SUITE_LABELS)
    string(REGEX REPLACE "^[^=]*=" "" label "${pair}")
    list(APPEND suite_labels ${label})
  endforeach()
  # A build narrowed to a label (the ThreadSanitizer pass) compiles a program labelled
  # with it whole, only the files of the suites labelled with it from a program that
  # labels some suites, and no other program.
  set(narrowed OFF)
  if(XYL_BUILD_ONLY_LABEL AND NOT XYL_BUILD_ONLY_LABEL IN_LIST ARG_LABELS)
    if(XYL_BUILD_ONLY_LABEL IN_LIST suite_labels)
      xyl_label_sources(sources "${XYL_BUILD_ONLY_LABEL}" "${ARG_SUITE_LABELS}" ${sources})
    else()
      set(narrowed ON)
    endif()
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${library} ${ARG_DEPS} xyl_test_main GTest::gtest GTest::gmock)
  xyl_start_linked_units(${target})
  if(XYL_UNITY_TESTS)
    xyl_unity(${target})
  endif()
  if(XYL_TEST_PCH)
    target_precompile_headers(${target} REUSE_FROM xyl_test_pch)
  endif()
  if(narrowed)
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()

  # ThreadSanitizer runs the same code several times slower than AddressSanitizer.
  set(tsan_factor 1)
  if(XYL_SANITIZE STREQUAL "thread")
    set(tsan_factor 2)
  endif()
  math(EXPR threads_timeout "${XYL_THREADS_TEST_TIMEOUT} * ${tsan_factor}")
  set(timeout ${XYL_TEST_TIMEOUT})
  if("threads" IN_LIST ARG_LABELS)
    set(timeout ${XYL_THREADS_TEST_TIMEOUT})
  endif()
  if(ARG_TIMEOUT)
    set(timeout ${ARG_TIMEOUT})
  endif()
  math(EXPR timeout "${timeout} * ${tsan_factor}")
  # SUITE_LABELS Suite=label ...: extra labels for the cases of one suite only
  # (parameterized instances "Prefix/Suite" and typed ones "Suite/N" included); a suite
  # labelled threads also takes the thread tests' time limit.
  set(suite_timeouts "")
  foreach(pair IN LISTS ARG_SUITE_LABELS)
    if(pair MATCHES "^([^=]+)=threads$")
      list(APPEND suite_timeouts "${CMAKE_MATCH_1}=${threads_timeout}")
    endif()
  endforeach()

  # The entries are written after each link (XylListCases.cmake: one per suite, one per
  # case of the ISOLATED suites). A program that is not built yields one failing
  # <program>_NOT_BUILT entry (below); a program a narrowed build leaves out has none.
  # Tests find the source tree and the build tree's generated fixtures at run time
  # (tests/support/test_paths.h), which keeps both paths out of compile lines and the
  # compiler cache shared between clones in other folders.
  set(cases_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_entries.cmake")
  set(labels ${library} ${ARG_LABELS})
  # The ThreadSanitizer tree's entries are named apart ("tsan.<library>.<Suite>"): ./test.sh
  # runs them in one ctest run beside this build's AddressSanitizer entries of the same names.
  set(tree_prefix "")
  if(XYL_SANITIZE STREQUAL "thread")
    set(tree_prefix "tsan.")
  endif()
  set(environment "XYL_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "XYL_BUILD_DIR=${CMAKE_BINARY_DIR}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_COMMAND}"
      "-DPROGRAM=$<TARGET_FILE:${target}>"
      "-DCASES_FILE=${cases_file}"
      "-DPREFIX=${library}."
      "-DWORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR}"
      "-DENVIRONMENT=${environment}"
      "-DLABELS=${labels}"
      "-DCASE_TIMEOUT=${timeout}"
      "-DISOLATED=${ARG_ISOLATED}"
      "-DSUITE_LABELS=${ARG_SUITE_LABELS}"
      "-DSUITE_TIMEOUTS=${suite_timeouts}"
      "-DSUITE_COSTS=${ARG_SUITE_COSTS}"
      "-DREAL_TIME=${ARG_REAL_TIME}"
      "-DONLY_LABEL=${XYL_BUILD_ONLY_LABEL}"
      "-DTREE_PREFIX=${tree_prefix}"
      -P "${XYL_LIST_CASES_SCRIPT}"
    BYPRODUCTS "${cases_file}"
    VERBATIM)
  # The entries are remade only at a link: a change to how they are written relinks.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${XYL_LIST_CASES_SCRIPT}")
  # A program a narrowed tree leaves out has no entries there; one it builds carries the
  # tree's label on its _NOT_BUILT entry, so that label's run sees it.
  if(narrowed)
    return()
  endif()
  set(not_built_labels ${library} ${XYL_BUILD_ONLY_LABEL})
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  file(WRITE "${include_file}"
    "if(EXISTS \"${cases_file}\")\n"
    "  include(\"${cases_file}\")\n"
    "else()\n"
    "  add_test(${tree_prefix}${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "  set_tests_properties(${tree_prefix}${target}_NOT_BUILT PROPERTIES LABELS \"${not_built_labels}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# Gives TARGET (a test program or a benchmark) the compile definition MACRO="<path below
# the build root>" of PATH, a file the build makes (absolute; generator expressions such as
# $<TARGET_FILE:program> allowed). The program completes it at run time with
# test_support::BuiltFile (tests/support/test_paths.h), which it is linked with here. An
# absolute path on a compile line is not mapped by the compiler cache's base folder, so
# every clone in another folder would compile those files again.
function(xyl_built_path target macro path)
  target_compile_definitions(${target} PRIVATE
    ${macro}="$<PATH:RELATIVE_PATH,${path},${CMAKE_BINARY_DIR}>")
  target_link_libraries(${target} PRIVATE xyl_test_paths)
endfunction()

function(xyl_benchmark name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  xyl_start_linked_units(${name})
  # Built by the target xyl_benchmarks only: the release tree of ./run.sh holds them too
  # (./bench.sh), and its main command builds the programs alone.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench"
                                           EXCLUDE_FROM_ALL TRUE)
  if(NOT TARGET xyl_benchmarks)
    add_custom_target(xyl_benchmarks)
  endif()
  add_dependencies(xyl_benchmarks ${name})
endfunction()
