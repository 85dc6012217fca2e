#!/usr/bin/env bash
# Configures the release tree (build/release) that ./run.sh and ./bench.sh share, with the
# same settings for both, so the libraries compile once for the two; extra arguments go to
# cmake (./bench.sh adds the benchmarks).
# XYL_WERROR=ON makes warnings errors (CI sets it). In CI (CI=true) the libraries compile in
# unity batches, as in the sanitizer trees: CI's time is bounded and this tree is a third of
# its compiling. Outside CI every file compiles alone, which is what catches a library file
# that compiles only thanks to the includes of another file of its batch; XYL_UNITY_BUILD
# (ON or OFF) overrides either default.
set -euo pipefail
cd "$(dirname "$0")/.."
unity=OFF
if [[ "${CI:-}" == true ]]; then unity=ON; fi
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DXYL_BUILD_TESTS=OFF \
  -DXYL_WERROR="${XYL_WERROR:-OFF}" -DXYL_UNITY_BUILD="${XYL_UNITY_BUILD:-$unity}" "$@" >/dev/null
