#!/usr/bin/env bash
# Sets up the machine and builds the release programs (build/release; ./bench.sh adds the
# benchmarks to the same tree, which this command does not build).
# XYL_WERROR=ON makes warnings errors (CI sets it).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DXYL_BUILD_TESTS=OFF \
  -DXYL_WERROR="${XYL_WERROR:-OFF}" >/dev/null
cmake --build build/release -j "${XYL_JOBS:-$(nproc)}"
echo "Built the libraries, Xylomar (process modes only) and xylpublish in build/release. The player is not built yet."
