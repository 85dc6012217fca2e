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
scripts/configure_release.sh -DXYL_BUILD_BENCH=ON
cmake --build build/release -j "${XYL_JOBS:-$(nproc)}" --target xyl_benchmarks
# A benchmark that reports an error (SkipWithError: a wrong result, a refused reference)
# still exits 0; its table line says so, and that fails the run once all have run (in the
# smoke run, so does one that crashes or exits non-zero; a measuring run stops at it).
# The smoke run's numbers mean nothing, so it runs as many benchmarks at once as jobs are
# allowed (each into a log of its own, printed in order once it is done); a measuring run
# takes them one at a time, so none competes with another for the cores.
parallel=1
if [[ -n ${XYL_BENCH_SMOKE:-} ]]; then parallel=${XYL_JOBS:-$(nproc)}; fi
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
benchmarks=(build/release/bench/*_bench)
# Started longest first (bench/smoke_order.txt), the rest in name order: with several at
# once the run then ends on short benchmarks, not on a long one started last.
if ((parallel > 1)); then
  ordered=()
  add() { [[ " ${ordered[*]} " == *" $1 "* ]] || ordered+=("$1"); }
  while read -r name _; do
    [[ -z $name || $name == \#* || ! -x build/release/bench/$name ]] || add "build/release/bench/$name"
  done <bench/smoke_order.txt
  for b in "${benchmarks[@]}"; do add "$b"; done
  benchmarks=("${ordered[@]}")
fi
run_one() {  # benchmark: its output in $logs/<name>, its exit status in $logs/<name>.rc
  local name rc=0
  name=$(basename "$1")
  "$1" --benchmark_min_time="$min_time" >"$logs/$name" 2>&1 || rc=$?
  # Renamed into place: the loop below takes a .rc that exists as finished, and one
  # written in place exists (empty) before its status is in it.
  echo "$rc" >"$logs/$name.rc.part"
  mv "$logs/$name.rc.part" "$logs/$name.rc"
}
failed=()
# A benchmark that ends with objects still alive writes the leak report into the working
# folder (core/ref_object.h): that fails the run, so a leak shows where it begins. One left
# by an earlier run is no news.
rm -f memleaks.txt
report() {  # benchmark: prints its log and notes a failure
  local name
  name=$(basename "$1")
  echo "== $name"
  cat "$logs/$name"
  if [[ $(cat "$logs/$name.rc") != 0 ]]; then failed+=("$name (exit $(cat "$logs/$name.rc"))");
  elif grep -q "ERROR OCCURRED" "$logs/$name"; then failed+=("$name"); fi
}
if ((parallel == 1)); then
  for b in "${benchmarks[@]}"; do
    echo "== $(basename "$b")"
    "$b" --benchmark_min_time="$min_time" | tee "$logs/out"
    if grep -q "ERROR OCCURRED" "$logs/out"; then failed+=("$(basename "$b")"); fi
  done
else
  shown=0
  for ((i = 0; i < ${#benchmarks[@]}; ++i)); do
    while (($(jobs -rp | wc -l) >= parallel)); do wait -n || true; done
    run_one "${benchmarks[i]}" &
    # Print, in order, each benchmark that has finished.
    while ((shown < i)) && [[ -e $logs/$(basename "${benchmarks[shown]}").rc ]]; do
      report "${benchmarks[shown]}"; shown=$((shown + 1))
    done
  done
  wait
  while ((shown < ${#benchmarks[@]})); do report "${benchmarks[shown]}"; shown=$((shown + 1)); done
fi
if [[ -e memleaks.txt ]]; then failed+=("a leak report ($(tr -s '\r\n' ' ' <memleaks.txt))"); fi
if ((${#failed[@]})); then
  echo "bench: errors reported by ${failed[*]}" >&2
  exit 1
fi
