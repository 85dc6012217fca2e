#!/usr/bin/env bash
# Sets up the machine, builds the tests with sanitizers and runs them.
#   ./test.sh          both builds below, their entries in one ctest run (build/all): every test
#                      under AddressSanitizer, the thread tests under ThreadSanitizer too; what CI runs
#   ./test.sh asan     Debug, AddressSanitizer + UndefinedBehaviorSanitizer (build/test), every
#                      entry; the fuzz targets' seed inputs run there too (entries fuzz.<target>)
#   ./test.sh tsan     Debug, ThreadSanitizer: builds and runs only the tests labelled threads
#                      (build/tsan; entries tsan.<library>.<Suite>)
#   ./test.sh fuzz     clang + libFuzzer, each fuzz target for FUZZ_SECONDS (30) seconds (build/fuzz);
#                      FUZZ_SECONDS=0 builds them and runs each once over its seed inputs
#   ./test.sh fuzz T   the same for the one target T (e.g. ini_parser_fuzz) alone
# Every GoogleTest suite is a ctest entry (<library>.<Suite>; the cases of suites that need a
# process each: <library>.<Suite>.<Test>); a failing case is named in its entry's output. Rerun
# one with `ctest --test-dir build/all -R <name>` (or build/test, build/tsan), or only what
# failed with `--rerun-failed` in the same folder (it picks them by their numbers in that run:
# after a change that adds or removes entries, rerun them by name).
# XYL_WERROR=OFF lets warnings through (CI keeps them errors); XYL_JOBS caps the parallel jobs;
# The sanitizer builds compile the libraries and test programs in unity batches (see docs/ci.md);
# XYL_UNITY_BUILD=OFF compiles every file alone.
set -euo pipefail
cd "$(dirname "$0")"
variant=${1:-all}
if [[ "$variant" == fuzz ]]; then scripts/install-deps.sh --fuzz; else scripts/install-deps.sh --browser; fi

jobs=${XYL_JOBS:-$(nproc)}
werror=${XYL_WERROR:-ON}
case "$variant" in
  all) trees=(tsan test); dir=build/all ;;
  asan) trees=(test); dir=build/test ;;
  tsan) trees=(tsan); dir=build/tsan ;;
  fuzz)
    # Warnings stay warnings here: -Werror holds for the CI compiler (GCC), not clang.
    CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DXYL_SANITIZE=address \
      -DXYL_BUILD_TESTS=OFF -DXYL_BUILD_FUZZ=ON >/dev/null
    # One target by its plain name (that of a fuzz/NAME.cpp): no path, not an empty name (a caller's
    # unset variable must not start all of them), no further arguments.
    target=${2:-}
    if (($# > 2)); then echo "usage: ./test.sh fuzz [TARGET]" >&2; exit 2; fi
    if (($# == 2)) && [[ ! "$target" =~ ^[A-Za-z0-9_]+$ || ! -f fuzz/$target.cpp ]]; then
      echo "no fuzz target '$target' in fuzz/" >&2; exit 2
    fi
    cmake --build build/fuzz -j "$jobs" ${target:+--target "$target"}
    seconds=${FUZZ_SECONDS:-30}
    for f in build/fuzz/fuzz/${target:-*_fuzz}; do
      name=$(basename "$f")
      echo "== $name"
      # Seeds from fuzz/corpus/<target>/ when there are any; what the run adds stays in build/.
      corpus=build/fuzz/corpus/$name
      mkdir -p "$corpus"
      if [[ -d fuzz/corpus/$name ]]; then cp -n fuzz/corpus/"$name"/* "$corpus"/; fi
      # A fuzzer that finds a crash (or a leak, a hang, too much memory) fails the run and its report is shown
      # (the fault, its stack, the input's file): its last line alone names none of them.
      log=build/fuzz/$name.log
      if ((seconds == 0)); then
        args=(-runs=0 -rss_limit_mb=2048); shown=1
      else
        args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048); shown=3
      fi
      rc=0
      "$f" "$corpus" "${args[@]}" >"$log" 2>&1 || rc=$?
      if ((rc != 0)); then
        tail -n 200 "$log"
        echo "fuzz target $name failed (exit $rc); its report: $log" >&2
        exit 1
      fi
      tail -n "$shown" "$log"
    done
    exit 0 ;;
  *) echo "usage: ./test.sh [all|asan|tsan|fuzz [TARGET]]" >&2; exit 2 ;;
esac

# build/tsan holds only the thread tests (XYL_BUILD_ONLY_LABEL=threads) and the libraries they link.
for tree in "${trees[@]}"; do
  case "$tree" in
    test) sanitize=address; only="" ;;
    tsan) sanitize=thread; only=threads ;;
  esac
  cmake -S . -B "build/$tree" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DXYL_SANITIZE="$sanitize" -DXYL_BUILD_TESTS=ON \
    -DXYL_WERROR="$werror" -DXYL_BUILD_ONLY_LABEL="$only" -DXYL_UNITY_BUILD="${XYL_UNITY_BUILD:-ON}" >/dev/null
  cmake --build "build/$tree" -j "$jobs"
done
# One run over both trees: one test phase (CI builds its release tree beside it), and the
# real-time entries of both trees take their slots from one count.
# The ThreadSanitizer tree's entries are named apart (tsan.*), or a failure would not say
# which build it was in and --rerun-failed would rerun both.
if [[ "$variant" == all ]]; then
  mkdir -p "$dir"
  printf 'subdirs("../tsan")\nsubdirs("../test")\n' >"$dir/CTestTestfile.cmake"
  unnamed=$(ctest --test-dir build/tsan -N | sed -n 's/^ *Test *#[0-9]*: //p' | grep -v '^tsan\.' || true)
  if [[ -n "$unnamed" ]]; then
    echo "entries of build/tsan not named tsan.*:" $unnamed >&2
    exit 1
  fi
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
# --no-tests=error: a mistyped label or a selection that lost its tests fails instead of passing.
# --timeout: a limit for any entry that was given none (e.g. a program's _NOT_BUILT entry).
# Twice as many entries as cores: the entries wait about as long as they compute (child
# processes, X servers, timers). The suites that measure or wait on real time (REAL_TIME in
# their xyl_tests) take XYL_TEST_CORES + 1 slots, so no more entries than cores run beside them.
XYL_TEST_CORES=$jobs ctest --test-dir "$dir" --output-on-failure --no-tests=error --timeout 600 \
  -j "$((jobs * 2))"
