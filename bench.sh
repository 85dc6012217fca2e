#!/usr/bin/env bash
# Builds the benchmarks in the release tree of ./run.sh (build/release) and prints their table.
#   ./bench.sh           each benchmark for at least 0.2 s
#   ./bench.sh --smoke   each benchmark once for a tiny minimum time: shows that every one runs
#                        (CI), the numbers mean nothing
# XYL_WERROR=ON makes warnings errors (CI sets it).
set -euo pipefail
cd "$(dirname "$0")"
min_time=0.2
case "${1:-}" in
  "") ;;
  --smoke) min_time=0.001; export XYL_BENCH_SMOKE=1 ;;
  *) echo "usage: ./bench.sh [--smoke]" >&2; exit 2 ;;
esac
scripts/install-deps.sh --browser
# The same tree and settings as ./run.sh, so the libraries are compiled once for both.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DXYL_BUILD_TESTS=OFF -DXYL_BUILD_BENCH=ON \
  -DXYL_WERROR="${XYL_WERROR:-OFF}" >/dev/null
cmake --build build/release -j "${XYL_JOBS:-$(nproc)}" --target xyl_benchmarks
# A benchmark that reports an error (SkipWithError: a wrong result, a refused reference)
# still exits 0; its table line says so, and that fails the run once all have run.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
failed=()
for b in build/release/bench/*_bench; do
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time="$min_time" | tee "$log"
  if grep -q "ERROR OCCURRED" "$log"; then failed+=("$(basename "$b")"); fi
done
if ((${#failed[@]})); then
  echo "bench: errors reported by ${failed[*]}" >&2
  exit 1
fi
