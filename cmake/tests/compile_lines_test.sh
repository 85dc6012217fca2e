#!/usr/bin/env bash
# No compile line gives a definition whose value holds the source folder or a build folder:
# the compiler cache maps absolute paths below its base folder where they are arguments of
# their own (-I, the source file), not inside a definition's value, so such a compile would
# miss the cache in every clone in another folder. Checks the compile lines of the tree it
# runs in and those of a benchmark tree configured (not built) from the same sources.
#   compile_lines_test.sh <cmake> <source folder> <build folder> <work folder>
set -euo pipefail
cmake=$1 source=$2 build=$3 work=$4
rm -rf "$work" && mkdir -p "$work"
if ! "$cmake" -S "$source" -B "$work/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DXYL_BUILD_TESTS=OFF \
  -DXYL_BUILD_BENCH=ON >"$work/bench.log" 2>&1; then
  cat "$work/bench.log"
  echo "FAIL: the benchmark tree does not configure" >&2
  exit 1
fi
python3 - "$source" "$build" "$work/bench" <<'PY'
import json, os, shlex, sys
source, build, bench = sys.argv[1:4]
bad = []
for tree in (build, bench):
    folders = {os.path.realpath(p) for p in (source, tree)} | {source, tree}
    with open(os.path.join(tree, "compile_commands.json")) as f:
        commands = json.load(f)
    if not commands:
        sys.exit(f"FAIL: {tree} lists no compile lines")
    for c in commands:
        args = c["arguments"] if "arguments" in c else shlex.split(c["command"])
        for a in args:
            if a.startswith("-D") and "=" in a and any(p in a.split("=", 1)[1] for p in folders):
                bad.append(f"{os.path.relpath(c['file'], source)}: {a}")
for b in sorted(set(bad)):
    print("FAIL:", b)
sys.exit(1 if bad else 0)
PY
