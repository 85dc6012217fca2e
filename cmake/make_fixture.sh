#!/usr/bin/env bash
# Makes one generated test fixture of a build tree (the build step of xyl_test_fixture):
#   make_fixture.sh LOG OUTDIR COMMAND... -- ARGS...
# runs "COMMAND... OUTDIR ARGS..." into a fresh, empty folder, which replaces OUTDIR only when the
# generator succeeded (a test never sees a half-made folder), then touches OUTDIR.made and
# appends a line to LOG. On failure the generator's output is shown and the step fails.
# Two builds of the same tree making the same fixture at once take turns (a lock on
# OUTDIR.lock); what a killed run left behind is removed by the next.
set -euo pipefail
log=$1 out=$2
shift 2
command=()
while (($#)) && [[ $1 != -- ]]; do command+=("$1"); shift; done
shift || true
mkdir -p "$(dirname "$out")"
exec {lock}>"$out.lock"
flock "$lock"
rm -rf "$out".making.*
making=$(mktemp -d "$out.making.XXXXXX")
start=$SECONDS
if ! "${command[@]}" "$making" "$@" >"$making.log" 2>&1; then
  echo "make_fixture: ${command[*]} failed:" >&2
  cat "$making.log" >&2
  rm -rf "$making" "$making.log"
  exit 1
fi
rm -f "$out.made"
rm -rf "$out"
mv "$making" "$out"
rm -f "$making.log"
touch "$out.made"
echo "$(date -u +%Y-%m-%dT%H:%M:%SZ) $(basename "$out") $((SECONDS - start)) s: ${command[*]##*/}" >>"$log"
