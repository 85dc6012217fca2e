#!/usr/bin/env bash
# XYL_UNITY_BUILD takes a yes or a no (ON, OFF, YES, 0, empty, ...); any other word fails
# the configure step with the option's name, instead of counting as ON.
#   unity_option_test.sh <cmake> <source folder> <work folder>
set -euo pipefail
cmake=$1 source=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
if "$cmake" -S "$source" -B "$work/tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DXYL_BUILD_TESTS=OFF \
  -DXYL_UNITY_BUILD=banana >"$work/configure.log" 2>&1; then
  echo "FAIL: XYL_UNITY_BUILD=banana configured" >&2
  exit 1
fi
if ! grep -q 'XYL_UNITY_BUILD must be ON or OFF, not "banana"' "$work/configure.log"; then
  cat "$work/configure.log"
  echo "FAIL: the configure step did not name XYL_UNITY_BUILD" >&2
  exit 1
fi
rm -rf "$work"
