#!/usr/bin/env bash
# Runs a command on a few cores while twice as many busy processes compete for them, to
# show that tests keep within their time limits on a loaded machine.
#   scripts/under_load.sh CORES COMMAND...    e.g. scripts/under_load.sh 0,1 ctest --test-dir build/test -R BmpReader
# CORES is a taskset list; the command and the load are both pinned to it. The load
# ends with the command; the command's exit status is the script's.
set -euo pipefail
cores=$1
shift
count=$(($(taskset -c "$cores" nproc) * 2))
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
for ((i = 0; i < count; ++i)); do
  taskset -c "$cores" bash -c 'while :; do :; done' &
  pids+=($!)
done
echo "under_load: $count busy processes on cores $cores" >&2
taskset -c "$cores" "$@"
