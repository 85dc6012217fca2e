#!/usr/bin/env bash
# CI's release build beside the tests (.ci/run), over stand-ins of the scripts it calls and of
# cmake: the build runs at the scheduler's idle priority (nice 19 where SCHED_IDLE is refused);
# a failed build fails CI with its log shown; a failed test step, and CI itself killed with
# SIGKILL, leave no process of the build behind; a passing run leaves none either; the
# out-of-memory killer takes the build's processes first; the build stays in CI's session (the
# scheduler shares the cores out between sessions before priorities count within one), so
# beside a busy test step on one core it gets next to nothing. The waits are long: the build's
# stand-in runs at idle priority beside a loaded test run.
#   ci_release_build_test.sh <source folder> <work folder>
set -euo pipefail
source_dir=$1 work=$2
rm -rf "$work" && mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

tree=$work/tree
mkdir -p "$tree/.ci" "$tree/scripts" "$tree/tests/end_to_end" "$work/bin" "$work/refusing"
cp "$source_dir/.ci/run" "$tree/.ci/run"
stub() { printf '#!/usr/bin/env bash\n%s\n%s\n' "$spin" "$2" >"$1" && chmod +x "$1"; }
# spin SECONDS: keeps a core busy that long (wall time); work: a fixed amount of work (half
# a second of a core here); each prints the time it ended (microseconds).
spin='spin() { local end=$(( ${EPOCHREALTIME/./} + $1 * 1000000 ))
  while (( ${EPOCHREALTIME/./} < end )); do :; done; echo "${EPOCHREALTIME/./}"; }
work() { local i; for ((i = 0; i < 300000; i++)); do :; done; echo "${EPOCHREALTIME/./}"; }'
stub "$tree/scripts/install-deps.sh" 'exit 0'
stub "$tree/scripts/configure_release.sh" 'exit 0'
# The test step: writes its pid, takes FAKE_TEST_SECONDS and ends with FAKE_TEST_RC.
# With FAKE_SPIN it keeps a core busy for 4 s instead and writes when it ended.
stub "$tree/test.sh" 'echo $$ >"$FAKE_STATE/test.pid"; ps -o sid= -p $$ | tr -d " " >"$FAKE_STATE/test.sid"
if [[ -n "${FAKE_SPIN:-}" ]]; then spin 4 >"$FAKE_STATE/test.end"; exit 0; fi
sleep "${FAKE_TEST_SECONDS:-1}"; exit "${FAKE_TEST_RC:-0}"'
stub "$tree/run.sh" 'exit 0'
stub "$tree/bench.sh" 'exit 0'
stub "$tree/tests/end_to_end/clean_exit_test.sh" 'exit 0'
# cmake --build: writes its process group, its session, its scheduling (policy, nice) and its
# standing with the kernel's out-of-memory killer, then takes FAKE_BUILD_SECONDS (with
# FAKE_SPIN: does half a second's work and writes when it ended) and ends with FAKE_BUILD_RC.
stub "$work/bin/cmake" 'ps -o pgid= -p $$ | tr -d " " >"$FAKE_STATE/build.pgid"
ps -o sid= -p $$ | tr -d " " >"$FAKE_STATE/build.sid"
if [[ -n "${FAKE_SPIN:-}" ]]; then work >"$FAKE_STATE/build.end"; exit 0; fi
ps -o policy=,ni= -p $$ | tr -s " " | sed "s/^ //" >"$FAKE_STATE/build.sched"
cat /proc/$$/oom_score_adj >"$FAKE_STATE/build.oom"
sleep "${FAKE_BUILD_SECONDS:-1}" & wait
if [[ "${FAKE_BUILD_RC:-0}" != 0 ]]; then echo "fake.cpp:1: error: the release build broke"; fi
exit "${FAKE_BUILD_RC:-0}"'
# A chrt that a sandbox refuses.
stub "$work/refusing/chrt" 'echo "chrt: failed to set pid 0'"'"'s policy: Operation not permitted" >&2; exit 1'

# The processes left in the build's process group (none once it is over).
left_in_build() {
  local pgid
  pgid=$(cat "$FAKE_STATE/build.pgid" 2>/dev/null || true)
  [[ -n "$pgid" ]] && pgrep -a -g "$pgid" || true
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
  local state pid pgid
  for state in "$work"/state.*; do
    [[ -d "$state" ]] || continue
    pid=$(cat "$state/test.pid" 2>/dev/null || true)
    if [[ -n "$pid" ]]; then kill $(ps -o pid= --ppid "$pid") "$pid" 2>/dev/null || true; fi
    pgid=$(cat "$state/build.pgid" 2>/dev/null || true)
    if [[ -n "$pgid" ]]; then kill -- -"$pgid" 2>/dev/null || true; fi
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
for ((i = 0; i < 240; i++)); do [[ -s "$FAKE_STATE/build.pgid" ]] && break; sleep 0.25; done
[[ -s "$FAKE_STATE/build.pgid" ]] || fail "the release build did not start: $(cat "$FAKE_STATE/out")"
kill -KILL "$ci_pid"
wait "$ci_pid" 2>/dev/null || true
build_gone_within 30 || fail "CI killed with SIGKILL left the build running: $(left_in_build)"

# On one core beside a test step that keeps it busy for 4 s, in CI's session: the build gets
# the core only once the tests are done, so its half second of work ends after them (in a session
# of its own it got half the core, its priority counting only within that session, and
# ended within the tests' 4 s).
cpu=$(taskset -pc $$ | sed 's/.*: //; s/[-,].*//')
ci share FAKE_SPIN=1 taskset -c "$cpu"
((rc == 0)) || fail "the spinning run failed ($rc): $(cat "$FAKE_STATE/out")"
[[ "$(cat "$FAKE_STATE/build.sid" 2>/dev/null)" == "$(cat "$FAKE_STATE/test.sid" 2>/dev/null)" ]] ||
  fail "the release build runs in a session of its own"
build_end=$(cat "$FAKE_STATE/build.end" 2>/dev/null || echo missing)
test_end=$(cat "$FAKE_STATE/test.end" 2>/dev/null || echo missing)
if [[ ! "$build_end$test_end" =~ ^[0-9]+$ ]]; then
  fail "no end times (build $build_end, tests $test_end): $(cat "$FAKE_STATE/out")"
elif ((build_end < test_end)); then
  fail "beside a busy test step the build's work ended $(( (test_end - build_end) / 1000 )) ms before the tests"
fi

((failures == 0)) || exit 1
echo "CI's release build: all cases passed"
