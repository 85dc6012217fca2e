#!/usr/bin/env bash
# clean_exit_test.sh BIN WORK: the programs of BIN (xylpublish, xylvideoparams, Xylomar, XylplayX)
# run from an empty current folder leave nothing in it and start no process of their own at their
# end: no leak report ("memleaks.txt") and no viewer for it. strace lists every program that each
# run executes; only the program itself (and env, which starts it) may appear, and the session
# bus's autolaunch (dbus-launch) that the window layer's system library makes at start-up when no
# bus is set. A stand-in xdg-open comes first on PATH, so that a report's viewer would be seen
# there without a real one opening. Scratch files under WORK; the sample show is made there when
# show_road_test.sh sample has not made it.
# A release tree writes no report; a debug tree (the sanitizer tree's programs) writes one only
# for a real leak, so there the same check says that the programs end with nothing alive:
#   bash tests/end_to_end/clean_exit_test.sh build/release/bin /tmp/clean_exit
set -uo pipefail
bin=$(cd "$1" && pwd) work=$2
src=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$work"
work=$(cd "$work" && pwd)
sample=$work/sample
dir=$work/clean_exit
export SDL_AUDIODRIVER=dummy LC_ALL=C.UTF-8
# The leak checker cannot run under ptrace; our own report is what is looked at here.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
unset XYL_LEAK_VIEWER

fail() { echo "FAIL: $*" >&2; exit 1; }
command -v strace >/dev/null || fail "strace is not installed (scripts/install-deps.sh)"

rm -rf "$dir" && mkdir -p "$dir/run" "$dir/out" "$dir/stub"
printf '#!/bin/sh\necho "$@" >>"%s/viewer.args"\n' "$dir" >"$dir/stub/xdg-open"
chmod +x "$dir/stub/xdg-open"
export PATH=$dir/stub:$PATH
if [[ ! -f "$sample/sample.xyl" ]]; then
  bash "$src/scripts/make_sample_show.sh" "$sample" >/dev/null || fail "make_sample_show.sh"
fi

traced() {  # traced NAME COMMAND...: runs COMMAND in the empty folder under strace (log NAME.execs)
  local name=$1
  shift
  (cd "$dir/run" && exec strace -f -qq -e trace=execve -e signal=none -o "$dir/$name.execs" "$@")
}
check() {  # check NAME PROGRAM: the folder still empty, no execs but PROGRAM's own, env and dbus-launch
  local name=$1 program=$2 left others
  left=$(ls -A "$dir/run")
  [[ -z "$left" ]] || fail "$name left in its current folder: $left"
  [[ ! -e "$dir/viewer.args" ]] || fail "$name started a viewer for: $(cat "$dir/viewer.args")"
  # The program each successful execve ran ("= 0" at the line's end: a search along PATH tries
  # others first).
  others=$(grep -E '= 0$' "$dir/$name.execs" | sed -E 's/^[0-9]+ +execve\("([^"]*)".*/\1/' |
           grep -vxF -e "$program" -e /usr/bin/env | grep -v '/dbus-launch$' | grep -v '/xylshow-[0-9]*-[A-Za-z0-9]*/XylplayX$')
  [[ -z "$others" ]] || fail "$name started: $others"
  echo "$name: nothing left, nothing started ($(grep -cE '= 0$' "$dir/$name.execs") exec)"
}

traced publish "$bin/xylpublish" "$sample/sample.xyl" "$dir/out/Show" 0 >"$dir/publish.log" 2>&1 ||
  fail "xylpublish: $(tail -3 "$dir/publish.log")"
check publish "$bin/xylpublish"
# A wrong command line ends early, before most units have started.
traced usage "$bin/xylpublish" >/dev/null 2>&1
check usage "$bin/xylpublish"

params=$("$bin/xylvideoparams" "$sample/sample.xyl" "$dir/out/show.mp4") || fail "xylvideoparams"
traced encoder env -u DISPLAY "$bin/Xylomar" -encoder "$params" </dev/null 2>"$dir/encoder.log" ||
  fail "the export: $(tr '\r' '\n' <"$dir/encoder.log" | tail -3)"
[[ -s "$dir/out/show.mp4" ]] || fail "no export"
check encoder "$bin/Xylomar"

fdfile=$dir/xvfb.display
Xvfb -displayfd 3 -screen 0 640x360x24 -nolisten tcp 3>"$fdfile" 2>/dev/null &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null' EXIT
for _ in $(seq 100); do [[ -s "$fdfile" ]] && break; sleep 0.1; done
[[ -s "$fdfile" ]] || fail "Xvfb did not start"
export DISPLAY=:$(head -n1 "$fdfile")
traced player "$dir/out/Show" >"$dir/player.log" 2>&1 </dev/null &
show_pid=$!
for _ in $(seq 300); do
  xdotool search --onlyvisible --class . >/dev/null 2>&1 && break
  kill -0 "$show_pid" 2>/dev/null || fail "the show ended before its window came up: $(tail -3 "$dir/player.log")"
  sleep 0.05
done
sleep 1
xdotool key Escape
for _ in $(seq 150); do kill -0 "$show_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$show_pid" 2>/dev/null && { kill -9 "$show_pid"; fail "the show did not end on Escape"; }
wait "$show_pid" || fail "the show ended with $?: $(tail -3 "$dir/player.log")"
check player "$dir/out/Show"
exit 0
