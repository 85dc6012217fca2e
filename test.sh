#!/usr/bin/env bash
# Sets up the machine, builds the tests with sanitizers and runs them.
#   ./test.sh          Debug, AddressSanitizer + UndefinedBehaviorSanitizer (build/test)
#   ./test.sh tsan     Debug, ThreadSanitizer, the thread tests only (build/tsan)
#   ./test.sh fuzz     clang + libFuzzer, each fuzz target for a short bounded time (build/fuzz)
set -euo pipefail
cd "$(dirname "$0")"
variant=${1:-asan}
if [[ "$variant" == fuzz ]]; then scripts/install-deps.sh --fuzz; else scripts/install-deps.sh; fi

jobs=$(nproc)
case "$variant" in
  asan) dir=build/test; sanitize=address; select=() ;;
  tsan) dir=build/tsan; sanitize=thread; select=(-L threads) ;;
  fuzz)
    CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DXYL_SANITIZE=address \
      -DXYL_BUILD_TESTS=OFF -DXYL_BUILD_FUZZ=ON >/dev/null
    cmake --build build/fuzz -j "$jobs"
    for f in build/fuzz/fuzz/*_fuzz; do
      name=$(basename "$f")
      echo "== $name"
      # Seeds from fuzz/corpus/<target>/ when there are any; what the run adds stays in build/.
      corpus=build/fuzz/corpus/$name
      mkdir -p "$corpus"
      if [[ -d fuzz/corpus/$name ]]; then cp -n fuzz/corpus/"$name"/* "$corpus"/; fi
      # pipefail: a fuzzer that finds a crash fails the run.
      "$f" "$corpus" -max_total_time="${FUZZ_SECONDS:-30}" -rss_limit_mb=2048 2>&1 | tail -n 3
    done
    exit 0 ;;
  *) echo "usage: ./test.sh [asan|tsan|fuzz]" >&2; exit 2 ;;
esac

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DXYL_SANITIZE="$sanitize" -DXYL_BUILD_TESTS=ON >/dev/null
cmake --build "$dir" -j "$jobs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
ctest --test-dir "$dir" --output-on-failure -j "$jobs" "${select[@]}"
