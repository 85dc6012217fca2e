#!/usr/bin/env bash
# standalone_chroot.sh CASE WORK SYSTEM: the sample show executable on a machine that has none
# of our packages: a minbase Debian 12 with only what a desktop brings (an X server, Mesa's GL and
# EGL drivers, one font), made by scripts/debian_chroot.sh once per build tree under SYSTEM (root/)
# and used again while its package list stays the same. The show is copied alone into a user's
# downloads folder there (one file) and played by that user under the system's own Xvfb; the screens are taken
# and the keys sent from outside (ImageMagick's import, xdotool: the X server's abstract socket is
# reached from here) and compared with the export's frames (ffmpeg, ImageMagick's RMSE), so nothing
# is added inside for the test itself. Needs root, debootstrap and the Debian mirror (DEBIAN_MIRROR):
# an unreachable mirror fails the system case, which the plays case requires.
#   system     makes SYSTEM/root (or finds it made), says how long it took
#   plays      the show copied alone into an empty folder here, then into the system, each played
#              under its own Xvfb at a still time (started with -time) and paused on its video:
#              the same screens as the export's frames on both
#   entries    standalone_entry.py on a small container (the container tests' Python writer):
#              tells programs and libraries from other entries, and changes one byte of a deflated
#              and of an enciphered entry and nothing else: the container tests' Python reader
#              reads every other entry as before
#   planted    a library under each name of those the show packs, in the show's folder and in the
#              current one, whose loading leaves a mark: the show plays, and none is loaded (this
#              machine)
#   tampered   a copy of the show with one byte changed in a program or library it packs (the first
#              and the last of each group of them): refused, with a message that names the file,
#              before any window (this machine; the untouched show plays in "plays")
# The show is WORK/sample/SampleShow and its export WORK/sample/sample.mp4 (show_road.sample).
set -uo pipefail
case_name=${1:-} work=${2:-} system=${3:-}
src=$(cd "$(dirname "$0")/../.." && pwd)
[[ -z "$work" ]] || work=$(realpath -m -- "$work")
sample=$work/sample
export LC_ALL=C

# What the system holds beyond minbase: the X server, Mesa's GL and EGL (llvmpipe) and one font;
# what these depend on comes too, not what they recommend.
# XYL_STANDALONE_PACKAGES adds more (a space between names) to try a show against a fuller system;
# the system is then made again, as it is when the list changes back.
read -ra extra_packages <<<"${XYL_STANDALONE_PACKAGES:-}"
packages=(xvfb libgl1-mesa-dri libegl-mesa0 libgl1 libegl1 fonts-dejavu-core "${extra_packages[@]}")
# The person who plays the show there: an ordinary user with a home of their own.
user_id=1000
user_home=/home/friend
# A still stretch of slide 2 (from 2400 ms) and a frame time on slide 3's video (from 4200 ms).
still_ms=2500
video_ms=4600
# As show_road.frames and show_road.midway measure them: H.264 4:2:0 against the RGB screen.
frame_tolerance=0.03
video_frame_tolerance=0.045
# The environment of a desktop session: nothing of this machine's (no library path, no data
# folder); the sound goes nowhere (the system has no sound device).
session_env=(PATH=/usr/local/bin:/usr/bin:/bin HOME="$user_home" LANG=C.UTF-8 SDL_AUDIODRIVER=dummy
             XDG_RUNTIME_DIR="/run/user/$user_id")

fail() { echo "FAIL: $*" >&2; exit 1; }
usage() {
  echo "usage: standalone_chroot.sh system|plays|entries|planted|tampered WORK SYSTEM" >&2
  exit 2
}
[[ -n "$system" ]] || usage

root=""
in_chroot=false
stamp() { echo "bookworm minbase ${packages[*]} user $user_id $user_home"; }

enter_system() {  # the made system, locked for this run (another case waits), unmounted at exit
  # shellcheck source=scripts/debian_chroot.sh
  source "$src/scripts/debian_chroot.sh"
  debian_chroot_init standalone_chroot "$system" 900 || exit 1
  root=$debian_chroot_root
  # A run ended by a time-out's SIGKILL had no exit of its own: what it left running or mounted
  # there goes now (the lock is ours, so no other run uses it).
  debian_chroot_release || fail "$root is still mounted"
  [[ -f "$system/made" && "$(cat "$system/made")" == "$(stamp)" ]] ||
    fail "no system in $system (the case 'system', standalone_show.system, makes it)"
  in_chroot=true
}

xvfb_pid=""
show_pid=""
finish() {
  local rc=$?
  trap - EXIT
  [[ -z "$show_pid" ]] || kill -KILL "$show_pid" 2>/dev/null
  [[ -z "$xvfb_pid" ]] || kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  if [[ "$in_chroot" == true ]] && ! debian_chroot_release; then rc=1; fi
  exit "$rc"
}
trap finish EXIT
trap 'exit 130' INT TERM

free_display() {  # a display number no X server of this machine (or of the system) uses
  local n
  for n in $(seq $((300 + $$ % 400)) 999) $(seq 300 999); do
    [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
    [[ -n "$root" && -e "$root/tmp/.X$n-lock" ]] && continue
    grep -q "@/tmp/.X11-unix/X$n\$" /proc/net/unix && continue
    echo "$n"
    return 0
  done
  return 1
}

start_xvfb() {  # start_xvfb chroot|host: a 640 x 360 screen, DISPLAY set to it
  local where=$1 n
  n=$(free_display) || fail "no free display number"
  if [[ "$where" == chroot ]]; then
    chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin /usr/bin/Xvfb ":$n" -screen 0 640x360x24 -nolisten tcp \
      >"$work/xvfb.log" 2>&1 &
  else
    Xvfb ":$n" -screen 0 640x360x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  fi
  xvfb_pid=$!
  export DISPLAY=:$n
  for _ in $(seq 100); do
    xdotool getdisplaygeometry >/dev/null 2>&1 && return 0
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  fail "the $where's Xvfb did not start on :$n: $(tail -5 "$work/xvfb.log")"
}
stop_xvfb() { [[ -z "$xvfb_pid" ]] || { kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; }; xvfb_pid=""; }

# The show as its user starts it from a desktop: from its own folder (where it was downloaded),
# in the session's environment only; in the system through chroot, on this machine through env -i.
show_exe=""
show_where=""
show_cwd=""  # where the show starts on this machine: its own folder unless set
launch() {  # launch LOG ARGS...: the show started in the background (show_pid)
  local log=$1
  shift
  if [[ "$show_where" == chroot ]]; then
    chroot --userspec=$user_id:$user_id "$root" /usr/bin/env -i "${session_env[@]}" DISPLAY="$DISPLAY" \
      /bin/sh -c 'cd "${0%/*}" && exec "$0" "$@"' "$show_exe" "$@" >"$log" 2>&1 </dev/null &
  else
    (cd "${show_cwd:-$(dirname "$show_exe")}" && exec env -i "${session_env[@]}" HOME="$work/host_home" \
       XDG_RUNTIME_DIR="$work/host_run" DISPLAY="$DISPLAY" "$show_exe" "$@") >"$log" 2>&1 </dev/null &
  fi
  show_pid=$!
}
shown_log() { echo "---- the show's output ($show_where):"; tail -n 40 "$1"; echo "----"; }
start_show() {  # start_show LOG ARGS...: the show running, its window on screen
  local log=$1
  launch "$@"
  for _ in $(seq 400); do
    xdotool search --onlyvisible --class . >/dev/null 2>&1 && return 0
    kill -0 "$show_pid" 2>/dev/null || { wait "$show_pid"; local rc=$?; show_pid="";
      shown_log "$log" >&2; fail "the show ($show_where) ended with $rc before its window came up"; }
    sleep 0.05
  done
  shown_log "$log" >&2
  fail "no window of the show ($show_where) within 20 s"
}
end_show() {  # end_show: Escape, then its exit code (124 when it did not end in 10 s)
  local rc
  xdotool key Escape 2>/dev/null
  for _ in $(seq 100); do
    if ! kill -0 "$show_pid" 2>/dev/null; then wait "$show_pid"; rc=$?; show_pid=""; return "$rc"; fi
    sleep 0.1
  done
  kill -KILL "$show_pid"
  wait "$show_pid" 2>/dev/null
  show_pid=""
  return 124
}
first_frame() {  # first_frame LOG MS: waits for the show's clock to start (the log says when)
  for _ in $(seq 400); do grep -q "first frame presented" "$1" && return 0; sleep 0.05; done
  shown_log "$1" >&2
  fail "no first frame at $2 ms within 20 s ($show_where)"
}

rmse() { compare -metric RMSE "$1" "$2" null: 2>&1 | sed -E 's/.*\((.*)\).*/\1/'; }
within() { awk -v a="$1" -v b="$2" 'BEGIN{exit !(a ~ /^[0-9]+(\.[0-9]+)?(e-?[0-9]+)?$/ && a + 0 <= b + 0)}'; }
export_frame() {  # export_frame SECONDS FILE: the export's frame shown then
  ffmpeg -nostdin -v error -y -ss "$1" -i "$sample/sample.mp4" -frames:v 1 "$2" || fail "ffmpeg at $1 s"
}

# The screens of the show at the still time and paused on its video, against the export's frames.
play_and_compare() {  # play_and_compare DIR
  local dir=$1 t d _try log
  log=$dir/still.log
  start_show "$log" -time "$still_ms" -log
  first_frame "$log" "$still_ms"
  sleep 0.3
  import -window root "$dir/still.png" || fail "import at $still_ms ms ($show_where)"
  end_show || { shown_log "$log" >&2; fail "the show ($show_where) did not end with 0 on Escape"; }
  export_frame "$(awk -v t="$still_ms" 'BEGIN{printf "%.3f", (t + 200) / 1000}')" "$dir/export_still.png"
  d=$(rmse "$dir/still.png" "$dir/export_still.png")
  echo "$show_where at $still_ms ms: RMSE $d (tolerance $frame_tolerance)"
  within "$d" "$frame_tolerance" || fail "$show_where: the played and the exported frame at $still_ms ms differ by $d"
  # Paused on the video (Space as soon as the window shows, before the show has run): its frame
  # then comes from the video decoder the show brings along.
  t=$video_ms
  log=$dir/video.log
  for _try in 1 2 3; do
    start_show "$log" -time $((t + 1)) -log
    xdotool key space
    first_frame "$log" "$t"
    sleep 0.8
    import -window root "$dir/video.png" || fail "import at $t ms ($show_where)"
    end_show || { shown_log "$log" >&2; fail "the show ($show_where) at $t ms did not end with 0 on Escape"; }
    grep -q "Start by NewActive" "$log" || break
    echo "$show_where: the show at $t ms ran before it paused (try $_try)"
    ((_try < 3)) || fail "$show_where: the show at $t ms ran before Space paused it, three times"
  done
  if grep -a "^XylplayX: \(Image\|Video\|Sound\)" "$dir/still.log" "$log"; then
    fail "$show_where: the show lacks a file or cannot open it"
  fi
  export_frame "$(awk -v t="$t" 'BEGIN{printf "%.3f", t / 1000}')" "$dir/export_video.png"
  d=$(rmse "$dir/video.png" "$dir/export_video.png")
  echo "$show_where at $t ms (video): RMSE $d (tolerance $video_frame_tolerance)"
  within "$d" "$video_frame_tolerance" || fail "$show_where: the played and the exported video frame at $t ms differ by $d"
}

# The system's user home holding only FILE, /tmp and the session's runtime folder empty; done
# before anything is mounted, so that no removal reaches through a mount.
place_alone() {  # place_alone FILE: FILE copied as the only file of the user's home (in Downloads)
  [[ -z "$(debian_chroot_mounts_below)" ]] || fail "mounts left below $root: $(debian_chroot_mounts_below)"
  if ! debian_chroot_inside "$root$user_home" || ! debian_chroot_inside "$root/tmp"; then
    fail "$root$user_home or $root/tmp is not a plain folder of the system"
  fi
  find "$root$user_home" "$root/tmp" -mindepth 1 -maxdepth 1 -exec rm -rf --one-file-system -- {} +
  mkdir "$root$user_home/Downloads"
  cp -- "$1" "$root$user_home/Downloads/$(basename "$1")" || fail "copy into the system"
  chown -R $user_id:$user_id "$root$user_home"
  show_exe=$user_home/Downloads/$(basename "$1")
}
# What the show unpacks goes to a private folder of its own, gone at its end; its own folder (the
# current one too) keeps the show alone.
left_alone() {  # left_alone FOLDER
  local left
  left=$(find "$1" -mindepth 1 -maxdepth 1 ! -name SampleShow -printf '%f ')
  [[ -z "$left" ]] || fail "$show_where: the show left $left in its folder"
}
mount_session() {  # the system's mounts and the user's runtime folder
  debian_chroot_mount_system || fail "mounting the system's /proc, /dev and /run"
  install -d -m 700 -o $user_id -g $user_id "$root/run/user/$user_id"
}

case "$case_name" in
  system)
    source "$src/scripts/debian_chroot.sh"
    debian_chroot_init standalone_chroot "$system" 900 || exit 1
    root=$debian_chroot_root
    if [[ -f "$system/made" && "$(cat "$system/made")" == "$(stamp)" ]]; then
      echo "the system in $root was made before ($(stat -c %y "$system/made" | cut -d. -f1)): used again"
      exit 0
    fi
    # Another package list, or a making cut short: made again, once nothing is mounted there.
    if [[ -e "$root" || -L "$root" ]]; then
      [[ -f "$system/owner" && ! -L "$root" ]] || fail "$root is in the way and was not made by this script"
      debian_chroot_release || fail "$root is still mounted"
      rm -rf --one-file-system -- "$root" || fail "removing the old $root"
    fi
    rm -f "$system/made"
    : >"$debian_chroot_dir/owner"
    start=$SECONDS
    if ! debian_chroot_make "$debian_chroot_dir/debootstrap.log" "${packages[@]}"; then
      # Nothing is mounted there yet: what debootstrap left goes now, not at the next making.
      [[ -z "$(debian_chroot_mounts_below)" ]] && rm -rf --one-file-system -- "$root"
      fail "no system made: the Debian mirror ($debian_chroot_mirror) or debootstrap failed"
    fi
    echo "friend:x:$user_id:$user_id::$user_home:/bin/sh" >>"$root/etc/passwd"
    echo "friend:x:$user_id:" >>"$root/etc/group"
    install -d -m 755 -o $user_id -g $user_id "$root$user_home"
    # A desktop's mount of /proc inside works here (the show reads its own /proc/self/exe).
    in_chroot=true
    mount_session
    chroot "$root" /bin/sh -c 'test -r /proc/self/exe && test -c /dev/null' || fail "/proc or /dev inside the system"
    debian_chroot_release || fail "$root is still mounted"
    in_chroot=false
    stamp >"$system/made"
    echo "made the system in $((SECONDS - start)) s: $(du -sm --one-file-system "$root" | cut -f1) MB," \
         "$(chroot "$root" dpkg-query -W | wc -l) packages"
    ;;

  plays)
    [[ -x "$sample/SampleShow" && -f "$sample/sample.mp4" ]] || fail "no sample show (show_road.sample makes it)"
    rm -rf "$work/chroot" "$work/host" "$work/host_home" "$work/host_run"
    mkdir -p "$work/chroot" "$work/host/alone" "$work/host_home" "$work/host_run"
    chmod 700 "$work/host_run"
    # First the same file on this machine, alone in an empty folder and run from there: what the
    # system then does differently is the system's lack.
    cp "$sample/SampleShow" "$work/host/alone/"
    show_exe=$work/host/alone/SampleShow
    show_where=host
    start_xvfb host
    play_and_compare "$work/host"
    left_alone "$work/host/alone"
    stop_xvfb
    enter_system
    start=$SECONDS
    place_alone "$sample/SampleShow"
    mount_session
    show_where=chroot
    start_xvfb chroot
    play_and_compare "$work/chroot"
    left_alone "$root$user_home/Downloads"
    echo "the system's part took $((SECONDS - start)) s"
    ;;

  entries)
    # On a small container of the layout, written by the container tests' own Python writer: a
    # program at its head, a deflated library, a deflated text and an enciphered file.
    dir=$work/entries
    rm -rf "$dir" && mkdir -p "$dir/before" "$dir/after"
    key=$(grep -o 'ContainerKey = "[0-9A-F]*"' "$src/project/container/xyl_unpack.cpp" | cut -d'"' -f2)
    data=$src/project/container/tests/data
    library=$(ldconfig -p | awk '$1 == "libz.so.1" {print $NF; exit}')
    [[ -n "$library" ]] || fail "no libz.so.1 to pack"
    seq 1 20000 >"$dir/text"
    head -c 50000 /dev/urandom >"$dir/media"
    python3 "$data/write_container.py" "$dir/show" "$key" 20 1 "Head=0=/usr/bin/true" \
      'group\\libz.so.1=1='"$library" "Project.xyl=1=$dir/text" "[media] clip=2=$dir/media" || fail "write_container.py"
    python3 "$data/read_container.py" "$dir/show" "$key" "$dir/before" >"$dir/before.txt" ||
      fail "read: $(tail -3 "$dir/before.txt")"
    python3 "$src/tests/end_to_end/standalone_entry.py" list "$dir/show" >"$dir/list.txt" || fail "list"
    [[ "$(cut -f1,3,4 "$dir/list.txt" | paste -sd';')" == \
       $'0\telf\tHead;1\telf\tgroup\\libz.so.1;1\t-\tProject.xyl;2\t-\t<media> clip' ]] ||
      fail "the entries listed: $(paste -sd';' "$dir/list.txt")"
    # Each changed entry by the name the show uses, the escaped one too.
    for entry in 'group\libz.so.1' Project.xyl '[media] clip'; do
      python3 "$src/tests/end_to_end/standalone_entry.py" flip "$dir/show" "$entry" || fail "flip $entry"
    done
    python3 "$data/read_container.py" "$dir/show" "$key" "$dir/after" >"$dir/after.txt" ||
      fail "read after: $(tail -3 "$dir/after.txt")"
    # The same entries in the same order, each of the same content but the three, each of which
    # differs in one byte.
    [[ "$(cut -f1,4- "$dir/before.txt")" == "$(cut -f1,4- "$dir/after.txt")" ]] || fail "the entries changed"
    changed=()
    for f in "$dir/before"/*.bin; do
      n=$(basename "$f")
      cmp -s "$f" "$dir/after/$n" && continue
      [[ "$(cmp -l "$f" "$dir/after/$n" | wc -l)" == 1 && $(stat -c %s "$f") == $(stat -c %s "$dir/after/$n") ]] ||
        fail "entry $n differs in more than one byte"
      changed+=("$(awk -F'\t' -v n="${n%.bin}" '$1 == n {print $4}' "$dir/after.txt")")
    done
    [[ "$(printf '%s;' "${changed[@]}")" == 'group\libz.so.1;Project.xyl;<media> clip;' ]] ||
      fail "changed: ${changed[*]}"
    echo "one byte changed in: ${changed[*]}"
    ;;

  planted)
    dir=$work/planted
    rm -rf "$dir" && mkdir -p "$dir/show" "$dir/current" "$work/host_home" "$work/host_run"
    chmod 700 "$work/host_run"
    mapfile -t names < <(python3 "$src/tests/end_to_end/standalone_entry.py" list "$sample/SampleShow" |
                         awk -F'\t' '$3 == "elf" && NR > 1 {n = $4; sub(/.*[\\\/]/, "", n); print n}' | sort -u)
    ((${#names[@]} > 0)) || fail "the show packs no program or library: it loads the system's"
    # One library that writes the mark when it is loaded, under every name.
    cat >"$dir/planted.c" <<EOF
#include <stdio.h>
__attribute__((constructor)) static void planted(void) {
  FILE* f = fopen("$dir/mark", "a");
  if (f) { fputs("loaded\\n", f); fclose(f); }
}
EOF
    gcc -shared -fPIC -o "$dir/planted.so" "$dir/planted.c" || fail "gcc of the planted library"
    for name in "${names[@]}"; do
      [[ "$name" == SampleShow ]] && continue
      cp "$dir/planted.so" "$dir/show/$name" || fail "plant $name"
      cp "$dir/planted.so" "$dir/current/$name" || fail "plant $name"
    done
    cp "$sample/SampleShow" "$dir/show/"
    show_exe=$dir/show/SampleShow
    show_cwd=$dir/current
    show_where=host
    start_xvfb host
    start_show "$dir/show.log" -time "$still_ms" -log
    first_frame "$dir/show.log" "$still_ms"
    sleep 0.3
    end_show || { shown_log "$dir/show.log" >&2; fail "the show beside the planted libraries did not end with 0"; }
    [[ ! -e "$dir/mark" ]] || fail "a planted library was loaded (from the show's folder or the current one)"
    echo "${#names[@]} names planted in the show's folder and the current one: none loaded, the show played"
    ;;

  tampered)
    dir=$work/tampered
    rm -rf "$dir" && mkdir -p "$dir" "$work/host_home" "$work/host_run"
    chmod 700 "$work/host_run"
    # The native files the show packs (ELF content), all but its own head (the file that runs):
    # the first and the last of each group ("<group>\<file>" or "<group>/<file>") by name.
    natives=$(python3 "$src/tests/end_to_end/standalone_entry.py" list "$sample/SampleShow" |
              awk -F'\t' '$3 == "elf" && NR > 1 {print $4}' | LC_ALL=C sort)
    [[ -n "$natives" ]] || fail "the show packs no program or library: it loads the system's"
    mapfile -t cases < <(awk '{g = $0; sub(/[\\\/][^\\\/]*$/, "", g); if (g == $0) g = ""
                               if (!(g in first)) {first[g] = $0; order[++n] = g}; last[g] = $0}
                              END {for (i = 1; i <= n; i++) {print first[order[i]]
                                   if (last[order[i]] != first[order[i]]) print last[order[i]]}}' <<<"$natives")
    show_where=host
    start_xvfb host
    for entry in "${cases[@]}"; do
      name=${entry##*[\\/]}
      rm -rf "$dir/alone" && mkdir -p "$dir/alone"
      cp "$sample/SampleShow" "$dir/alone/SampleShow"
      python3 "$src/tests/end_to_end/standalone_entry.py" flip "$dir/alone/SampleShow" "$entry" >/dev/null ||
        fail "flip $entry"
      show_exe=$dir/alone/SampleShow
      launch "$dir/$name.log" -log
      for _ in $(seq 200); do kill -0 "$show_pid" 2>/dev/null || break; sleep 0.1; done
      kill -0 "$show_pid" 2>/dev/null && fail "the show with a changed $entry still runs after 20 s"
      wait "$show_pid"
      rc=$?
      show_pid=""
      ((rc != 0)) || { shown_log "$dir/$name.log" >&2; fail "the show with a changed $entry ended with 0"; }
      grep -qF "$name" "$dir/$name.log" ||
        { shown_log "$dir/$name.log" >&2; fail "the show with a changed $entry does not name it (exit $rc)"; }
      echo "$entry changed: refused (exit $rc): $(grep -v '^\s*$' "$dir/$name.log" | tail -n 1)"
      left_alone "$dir/alone"
    done
    ;;

  *) usage ;;
esac
exit 0
