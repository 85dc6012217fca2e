cmake_minimum_required(VERSION 3.25)

# Run after each link of a test program (cmake -P): lists its GoogleTest cases and writes
# the ctest entries for them into CASES_FILE.
#
# One entry per suite, `<prefix><Suite>`, running the suite's cases in one process
# (`--gtest_filter=<Suite>.*`): a sanitized program's start costs 0.1-0.15 s of CPU, paid
# once per suite instead of once per case. The suites of ISOLATED (process-wide state)
# keep an entry per case, `<prefix><Suite>.<Test>`. A failing case is named in the entry's
# output (GoogleTest's brief output prints only failures) and `ctest --rerun-failed`
# reruns its entry.
#
# Parameterized and typed suites keep GoogleTest's own names (`Inst/Suite`, `Suite/0`), not
# the printed value or type.
#
# Variables: PROGRAM, CASES_FILE, PREFIX, WORKING_DIRECTORY, ENVIRONMENT, LABELS (the
# program's), CASE_TIMEOUT (seconds per case), ISOLATED (suite names), SUITE_LABELS
# (Suite=label pairs), SUITE_TIMEOUTS (Suite=seconds pairs, per case of that suite),
# SUITE_COSTS (Suite=seconds pairs: the COST of the suite's entry, or of each of its case
# entries when ISOLATED, which ctest starts first; a pair naming no listed suite fails),
# REAL_TIME (suites whose cases measure or wait on real time: their entries take
# XYL_TEST_CORES + 1 of ctest's job slots, see below), ONLY_LABEL (the label a narrowed
# build is for; empty in a full build: a narrowed build writes only the entries carrying
# it), TREE_PREFIX (put before every entry name, PREFIX included: e.g. "tsan." in the
# ThreadSanitizer tree, whose entries run beside those of another tree in one ctest run).

# A quoted argument of the generated file holding value (a list stays a list).
function(xyl_quote out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "$" "\\$" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

# A suite's own name: without the instance prefix of a parameterized suite ("Inst/Suite")
# and the type index of a typed one ("Suite/0", "Inst/Suite/0"); the index goes first, or
# a typed suite would be taken for the instance "Suite" of a suite "0".
function(xyl_suite_base out suite)
  string(REGEX REPLACE "/[0-9]+$" "" base "${suite}")
  string(REGEX REPLACE "^[^/]*/" "" base "${base}")
  set(${out} "${base}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
                WORKING_DIRECTORY "${WORKING_DIRECTORY}"
                TIMEOUT 120
                RESULT_VARIABLE result
                OUTPUT_VARIABLE output
                ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  file(REMOVE "${CASES_FILE}")
  message(FATAL_ERROR "Listing the cases of ${PROGRAM} failed (${result}):\n${output}\n${errors}")
endif()

# The list: "Suite." lines, each followed by "  Test" lines; either may carry
# "  # TypeParam = ..." or "  # GetParam() = ...", which is dropped.
string(REPLACE ";" "\\;" output "${output}")
string(REPLACE "\n" ";" lines "${output}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "  #.*$" "" line "${line}")
  if(line MATCHES "^([^ ].*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(cases_${suite} "")
  elseif(line MATCHES "^  ([^ ]+)$" AND suite)
    list(APPEND cases_${suite} "${CMAKE_MATCH_1}")
  endif()
endforeach()

# A build narrowed to a label must hold every suite labelled with it: one that is missing
# (its file was not picked for the build, or the label names no suite) would silently
# leave that label's run.
set(bases "")
foreach(suite IN LISTS suites)
  xyl_suite_base(base "${suite}")
  list(APPEND bases "${base}")
endforeach()
if(ONLY_LABEL)
  set(missing "")
  foreach(pair IN LISTS SUITE_LABELS)
    if(pair MATCHES "^([^=]+)=(.+)$" AND CMAKE_MATCH_2 STREQUAL ONLY_LABEL
       AND NOT CMAKE_MATCH_1 IN_LIST bases)
      list(APPEND missing "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(missing)
    file(REMOVE "${CASES_FILE}")
    list(JOIN missing ", " missing)
    message(FATAL_ERROR "${PROGRAM}, built for the label ${ONLY_LABEL}, lists no case of the suites "
                        "labelled ${ONLY_LABEL}: ${missing}. A file defining their cases was not "
                        "compiled (its TEST lines are not of the form `TEST(Suite, Name)` at a "
                        "line's start?), or no such suite exists.")
  endif()
endif()

# Out is true when the program lists no suite Name although it should: a build narrowed
# to a label need not hold the suites without it.
function(xyl_suite_missing Name Out)
  set(missing FALSE)
  if(NOT Name IN_LIST bases)
    if(NOT ONLY_LABEL OR ONLY_LABEL IN_LIST LABELS OR "${Name}=${ONLY_LABEL}" IN_LIST SUITE_LABELS)
      set(missing TRUE)
    endif()
  endif()
  set(${Out} ${missing} PARENT_SCOPE)
endfunction()

# A cost only orders the run, so one whose suite was misspelt or renamed would silently
# lose its place: each pair must be Suite=seconds (the suite's own name) naming a suite the
# program lists. A build narrowed to a label need not hold the suites without it.
set(bad "")
foreach(pair IN LISTS SUITE_COSTS)
  if(NOT pair MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=([0-9]+)$")
    list(APPEND bad "`${pair}` (not Suite=seconds)")
  else()
    xyl_suite_missing("${CMAKE_MATCH_1}" missing_suite)
    if(missing_suite)
      list(APPEND bad "`${pair}` (no such suite)")
    endif()
  endif()
endforeach()
if(bad)
  file(REMOVE "${CASES_FILE}")
  list(JOIN bad ", " bad)
  message(FATAL_ERROR "${PROGRAM}: SUITE_COSTS ${bad}. Give each suite's own name (no instance "
                      "prefix or type index) and whole seconds, e.g. SUITE_COSTS Suite=20.")
endif()

# Likewise a real-time suite whose name is wrong would silently run beside more entries
# than cores.
set(bad "")
foreach(name IN LISTS REAL_TIME)
  xyl_suite_missing("${name}" missing_suite)
  if(missing_suite)
    list(APPEND bad "`${name}`")
  endif()
endforeach()
if(bad)
  file(REMOVE "${CASES_FILE}")
  list(JOIN bad ", " bad)
  message(FATAL_ERROR "${PROGRAM}: REAL_TIME names no listed suite: ${bad}. Give each suite's own "
                      "name (no instance prefix or type index).")
endif()

# ./test.sh starts twice as many entries as the run has cores (most entries spend much of
# their time waiting on child processes, X servers and timers) and says how many cores
# that is in XYL_TEST_CORES. An entry whose cases measure or wait on real time takes one
# slot more than the cores, so at most as many entries as cores run while it does: the
# load those cases were written for. Without the variable (a plain `ctest -j N`) it takes
# one slot like any other. ctest reads this when it loads the entries, not at the link.
set(code "")
set(real_time_used OFF)
foreach(suite IN LISTS suites)
  xyl_suite_base(base "${suite}")
  if(base IN_LIST REAL_TIME)
    set(real_time_used ON)
  endif()
endforeach()
if(real_time_used)
  string(APPEND code
    "set(xyl_real_time_slots 1)\n"
    "if(\"\$ENV{XYL_TEST_CORES}\" MATCHES \"^[1-9][0-9]*$\")\n"
    "  math(EXPR xyl_real_time_slots \"\$ENV{XYL_TEST_CORES} + 1\")\n"
    "endif()\n")
endif()
set(total 0)
foreach(suite IN LISTS suites)
  xyl_suite_base(base "${suite}")
  set(labels ${LABELS})
  set(timeout ${CASE_TIMEOUT})
  foreach(pair IN LISTS SUITE_LABELS)
    if(pair MATCHES "^([^=]+)=(.+)$" AND base STREQUAL CMAKE_MATCH_1)
      list(APPEND labels "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  foreach(pair IN LISTS SUITE_TIMEOUTS)
    if(pair MATCHES "^([^=]+)=(.+)$" AND base STREQUAL CMAKE_MATCH_1)
      set(timeout "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  set(cost "")
  foreach(pair IN LISTS SUITE_COSTS)
    if(pair MATCHES "^([^=]+)=([0-9]+)$" AND base STREQUAL CMAKE_MATCH_1)
      set(cost " COST ${CMAKE_MATCH_2}")
    endif()
  endforeach()
  if(base IN_LIST REAL_TIME)
    # Such an entry starts only when its slots are free at once, and ctest fills each slot
    # that frees from the front of its order (by COST, in a tree without timing history):
    # ranked before every other entry, the next real-time entry starts as soon as the one
    # before it ends, one beside the others from the run's start, instead of being passed
    # over until the end of the run, where they would run one after another with a core
    # idle. Among them the longest go first.
    set(seconds 0)
    foreach(pair IN LISTS SUITE_COSTS)
      if(pair MATCHES "^([^=]+)=([0-9]+)$" AND base STREQUAL CMAKE_MATCH_1)
        set(seconds ${CMAKE_MATCH_2})
      endif()
    endforeach()
    math(EXPR seconds "100000 + ${seconds}")
    set(cost " COST ${seconds} PROCESSORS \${xyl_real_time_slots}")
  endif()
  list(REMOVE_DUPLICATES labels)
  list(LENGTH cases_${suite} count)
  math(EXPR total "${total} + ${count}")
  # A narrowed tree is there for its label's run: the other suites of the files it compiles
  # come along unasked, and a run of the whole tree (the joint run of ./test.sh) would
  # otherwise run them too.
  if(ONLY_LABEL AND NOT ONLY_LABEL IN_LIST labels)
    continue()
  endif()
  if(base IN_LIST ISOLATED)
    set(entries "")
    foreach(case IN LISTS cases_${suite})
      list(APPEND entries "${suite}.${case}|${suite}.${case}|${timeout}")
    endforeach()
  else()
    # A hung case is still killed: the suite's limit grows with its cases, up to three
    # cases' worth (most suites take a fraction of one case's limit).
    set(factor ${count})
    if(factor GREATER 3)
      set(factor 3)
    endif()
    math(EXPR suite_timeout "${timeout} * ${factor}")
    set(entries "${suite}|${suite}.*|${suite_timeout}")
  endif()
  foreach(entry IN LISTS entries)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 name)
    list(GET entry 1 filter)
    list(GET entry 2 limit)
    xyl_quote(qname "${TREE_PREFIX}${PREFIX}${name}")
    xyl_quote(qprogram "${PROGRAM}")
    xyl_quote(qfilter "--gtest_filter=${filter}")
    xyl_quote(qdir "${WORKING_DIRECTORY}")
    xyl_quote(qlabels "${labels}")
    # The entry's limit, for the stacks it prints as it nears it (tests/support/hang_report.h).
    set(env ${ENVIRONMENT})
    list(APPEND env "XYL_ENTRY_TIMEOUT=${limit}")
    xyl_quote(qenv "${env}")
    string(APPEND code
      "add_test(${qname} ${qprogram} ${qfilter} --gtest_brief=1)\n"
      "set_tests_properties(${qname} PROPERTIES WORKING_DIRECTORY ${qdir} LABELS ${qlabels}"
      " TIMEOUT ${limit}${cost} ENVIRONMENT ${qenv})\n")
  endforeach()
endforeach()

if(total EQUAL 0)
  # A program that lists no case stays one failing entry with the program's labels, so
  # neither the full run nor a label selection passes without it.
  # In a narrowed tree it carries that label too, or its label's run would not see it.
  get_filename_component(program_name "${PROGRAM}" NAME)
  set(labels ${LABELS} ${ONLY_LABEL})
  list(REMOVE_DUPLICATES labels)
  xyl_quote(qlabels "${labels}")
  xyl_quote(qname "${TREE_PREFIX}${program_name}_LISTED_NO_CASES")
  string(APPEND code
    "add_test(${qname} ${program_name}_LISTED_NO_CASES)\n"
    "set_tests_properties(${qname} PROPERTIES LABELS ${qlabels})\n")
endif()
file(WRITE "${CASES_FILE}.new" "${code}")
file(RENAME "${CASES_FILE}.new" "${CASES_FILE}")
