#!/usr/bin/env bash
# CI's release build beside the tests (.ci/run), over stand-ins of the scripts it calls and of
# cmake: the build runs at the scheduler's idle priority (nice 19 where SCHED_IDLE is refused);
# a failed build fails CI with its log shown; a failed test step, and CI itself killed with
# SIGKILL, leave no process of the build behind; a passing run leaves none either; the
# out-of-memory killer takes the build's processes first. The waits are long: the build's
# stand-in runs at idle priority beside a loaded test run.
#   ci_release_build_test.sh <source folder> <work folder>
set -euo pipefail
source_dir=$1 work=$2
rm -rf "$work" && mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

tree=$work/tree
mkdir -p "$tree/.ci" "$tree/scripts" "$work/bin" "$work/refusing"
cp "$source_dir/.ci/run" "$tree/.ci/run"
stub() { printf '#!/usr/bin/env bash\n%s\n' "$2" >"$1" && chmod +x "$1"; }
stub "$tree/scripts/install-deps.sh" 'exit 0'
stub "$tree/scripts/configure_release.sh" 'exit 0'
# The test step: writes its pid, takes FAKE_TEST_SECONDS and ends with FAKE_TEST_RC.
stub "$tree/test.sh" 'echo $$ >"$FAKE_STATE/test.pid"; sleep "${FAKE_TEST_SECONDS:-1}"; exit "${FAKE_TEST_RC:-0}"'
stub "$tree/run.sh" 'exit 0'
stub "$tree/bench.sh" 'exit 0'
# cmake --build: writes its session, its scheduling (policy, nice) and its standing with the
# kernel's out-of-memory killer, then takes
# FAKE_BUILD_SECONDS and ends with FAKE_BUILD_RC.
stub "$work/bin/cmake" 'ps -o sid= -p $$ | tr -d " " >"$FAKE_STATE/build.sid"
ps -o policy=,ni= -p $$ | tr -s " " | sed "s/^ //" >"$FAKE_STATE/build.sched"
cat /proc/$$/oom_score_adj >"$FAKE_STATE/build.oom"
sleep "${FAKE_BUILD_SECONDS:-1}" & wait
if [[ "${FAKE_BUILD_RC:-0}" != 0 ]]; then echo "fake.cpp:1: error: the release build broke"; fi
exit "${FAKE_BUILD_RC:-0}"'
# A chrt that a sandbox refuses.
stub "$work/refusing/chrt" 'echo "chrt: failed to set pid 0'"'"'s policy: Operation not permitted" >&2; exit 1'

# The processes left in the build's session (none once it is over).
left_in_build() {
  local sid
  sid=$(cat "$FAKE_STATE/build.sid" 2>/dev/null || true)
  [[ -n "$sid" ]] && ps -o pid=,args= -s "$sid" || true
}
# Waits up to $1 seconds for the build's session to empty.
build_gone_within() {
  local i
  for ((i = 0; i < $1 * 4; i++)); do
    [[ -z "$(left_in_build)" ]] && return 0
    sleep 0.25
  done
  return 1
}
# Runs CI in the stand-in tree with the given settings (NAME=value ...); its output in
# $FAKE_STATE/out, its status in $rc.
ci() {
  export FAKE_STATE=$work/state.$1; shift
  rm -rf "$FAKE_STATE" && mkdir -p "$FAKE_STATE" && rm -rf "$tree/build"
  rc=0
  env PATH="$work/bin:$PATH" XYL_JOBS=1 "$@" bash "$tree/.ci/run" >"$FAKE_STATE/out" 2>&1 || rc=$?
}
# Ends what a case left behind (a stand-in test step orphaned by a kill).
cleanup() {
  local state pid sid
  for state in "$work"/state.*; do
    [[ -d "$state" ]] || continue
    pid=$(cat "$state/test.pid" 2>/dev/null || true)
    if [[ -n "$pid" ]]; then kill $(ps -o pid= --ppid "$pid") "$pid" 2>/dev/null || true; fi
    sid=$(cat "$state/build.sid" 2>/dev/null || true)
    if [[ -n "$sid" ]]; then kill -- -"$sid" 2>/dev/null || true; fi
  done
}
trap cleanup EXIT

# A passing run: the build at idle priority, CI passes, nothing of the build is left.
ci pass
((rc == 0)) || fail "a passing run failed ($rc): $(cat "$FAKE_STATE/out")"
sched=$(cat "$FAKE_STATE/build.sched" 2>/dev/null || true)
if chrt --idle 0 true 2>/dev/null; then
  [[ "$sched" == IDL* ]] || fail "the release build ran as '$sched', not SCHED_IDLE"
else
  [[ "$sched" == "TS 19" ]] || fail "SCHED_IDLE is refused here and the release build ran as '$sched', not nice 19"
fi
[[ "$(cat "$FAKE_STATE/build.oom" 2>/dev/null)" == 1000 ]] ||
  fail "the release build's oom_score_adj is '$(cat "$FAKE_STATE/build.oom" 2>/dev/null)', not 1000"
build_gone_within 30 || fail "a passing run left the build's processes: $(left_in_build)"

# A sandbox that refuses SCHED_IDLE: the build runs at nice 19 and CI still passes.
ci refused PATH="$work/refusing:$work/bin:$PATH"
((rc == 0)) || fail "CI failed where chrt --idle is refused ($rc): $(cat "$FAKE_STATE/out")"
[[ "$(cat "$FAKE_STATE/build.sched" 2>/dev/null)" == "TS 19" ]] ||
  fail "where chrt --idle is refused the build ran as '$(cat "$FAKE_STATE/build.sched" 2>/dev/null)', not nice 19"

# A broken release build fails CI, its error shown.
ci broken FAKE_BUILD_RC=1
((rc != 0)) || fail "a broken release build passed CI"
grep -q "error: the release build broke" "$FAKE_STATE/out" || fail "the broken build's error was not shown: $(cat "$FAKE_STATE/out")"

# A failing test step fails CI and takes the build down.
ci tests_fail FAKE_TEST_RC=1 FAKE_BUILD_SECONDS=60
((rc != 0)) || fail "a failing test step passed CI"
build_gone_within 30 || fail "a failing test step left the build running: $(left_in_build)"

# CI killed with SIGKILL (no exit trap runs): the build ends on its own within seconds.
export FAKE_STATE=$work/state.killed
mkdir -p "$FAKE_STATE" && rm -rf "$tree/build"
env PATH="$work/bin:$PATH" XYL_JOBS=1 FAKE_TEST_SECONDS=60 FAKE_BUILD_SECONDS=60 bash "$tree/.ci/run" \
  >"$FAKE_STATE/out" 2>&1 &
ci_pid=$!
for ((i = 0; i < 240; i++)); do [[ -s "$FAKE_STATE/build.sid" ]] && break; sleep 0.25; done
[[ -s "$FAKE_STATE/build.sid" ]] || fail "the release build did not start: $(cat "$FAKE_STATE/out")"
kill -KILL "$ci_pid"
wait "$ci_pid" 2>/dev/null || true
build_gone_within 30 || fail "CI killed with SIGKILL left the build running: $(left_in_build)"

((failures == 0)) || exit 1
echo "CI's release build: all cases passed"
