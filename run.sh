#!/usr/bin/env bash
# Sets up the machine and builds the release programs (build/release).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DXYL_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)"
echo "Built the core libraries in build/release. The player and editor programs are not built yet."
