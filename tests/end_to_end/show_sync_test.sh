#!/usr/bin/env bash
# show_sync_test.sh CASE BIN WORK: a played show's cuts on screen against its sound, with the
# built programs of BIN (xylpublish, the show executable it makes) and scratch files under
# WORK. The show cuts between black and white slides every second, its music a tone over each
# white slide and silence over each black one; it plays full screen under Xvfb with its sound
# through SDL's disk driver. x11grab stamps a patch of the screen 100 times a second with the
# wall clock, file_growth.py the driver's writes; cut_offsets.py pairs each edge of the tone
# with the cut on screen and passes when the median lies within one frame period of 0. Each
# picture pans over its slide, so every frame the show presents changes the patch: the
# capture also tells the show's frame period.
#   1080    20 s at 1920 x 1080
#   720     20 s at 1280 x 720
#   drift   2 minutes at 1280 x 720; also: the first and the last fifth of the cuts lie
#           within one frame period of each other (the picture keeps with the sound)
set -uo pipefail
case_name=$1 bin=$2 work=$3
src=$(cd "$(dirname "$0")/../.." && pwd)
case "$case_name" in
  1080) width=1920 height=1080 seconds=20 ;;
  720) width=1280 height=720 seconds=20 ;;
  drift) width=1280 height=720 seconds=120 ;;
  *) echo "usage: show_sync_test.sh 1080|720|drift BIN WORK" >&2; exit 2 ;;
esac
dir=$work/$case_name
export LC_ALL=C.UTF-8 XDG_CONFIG_HOME=$dir/config
fail() { echo "FAIL: $*" >&2; exit 1; }

make_show() {  # make_show SLIDES: $dir/sync.xyl, slide i (from 1) black when odd, white when even
  local slides=$1 i parts=()
  mkdir -p "$dir/media"
  # Photo-like pictures of the screen's size (smoothed noise), the dark and the bright one.
  convert -size "${width}x${height}" -seed 1 plasma:fractal -blur 0x2 -colorspace gray -evaluate multiply 0.3 \
    -quality 90 "$dir/media/black.jpg" || return 1
  convert -size "${width}x${height}" -seed 2 plasma:fractal -blur 0x2 -colorspace gray -evaluate multiply 0.3 \
    -evaluate add 70% -quality 90 "$dir/media/white.jpg" || return 1
  sox -R -q -n -r 44100 -c 2 -b 16 "$dir/media/tone.wav" synth 1 sine 440 gain -3 || return 1
  sox -R -q -n -r 44100 -c 2 -b 16 "$dir/media/quiet.wav" trim 0 1 || return 1
  for ((i = 1; i <= slides; i++)); do
    if ((i % 2)); then parts+=("$dir/media/quiet.wav"); else parts+=("$dir/media/tone.wav"); fi
  done
  sox -R "${parts[@]}" "$dir/media/music.wav" || return 1
  {
    cat <<EOF
[Main]
filetype=Project file of Xylomar
globalversion=1
minorversion=33
type=save
projectname=Sync
opt_pausewheninactive=0
object Music:Music
  object Track1:TMusicTrack
    object Item1:TMusicItem
      FileName=$dir/media/music.wav
      StartTime=0
      Duration=$((slides * 1000))
      FadeIn=0
      FadeOut=0
      Volume=100
    end
  end
end

[Times]
opt_slidescount=$slides
EOF
    for ((i = 1; i <= slides; i++)); do echo "opt_synchpos$i=$((i * 1000))"; done
    echo
    for ((i = 1; i <= slides; i++)); do
      local picture=white.jpg
      ((i % 2)) && picture=black.jpg
      cat <<EOF
[Slide$i]
SlideID=$i
object Container:Root
  object Picture:Image
    GUID={5A4D504C-0000-4000-8000-$(printf '%012d' "$i")}
    ImageName=$dir/media/$picture
    object KeyPoint1:KeyPoint
      Time=0
      Zoom=130
      OffsX=-10
    end
    object KeyPoint2:KeyPoint
      Origin=SlideEnd
      Time=0
      Zoom=130
      OffsX=10
    end
  end
end

EOF
    done
  } >"$dir/sync.xyl"
}

xvfb_pid="" show_pid="" grow_pid=""
cleanup() {
  [[ -n "$show_pid" ]] && kill -9 "$show_pid" 2>/dev/null
  [[ -n "$grow_pid" ]] && kill "$grow_pid" 2>/dev/null
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT

rm -rf "$dir" && mkdir -p "$dir"
# Four seconds more than the capture: the show is still playing when it ends.
make_show $((seconds + 4)) || fail "making the show"
"$bin/xylpublish" "$dir/sync.xyl" "$dir/SyncShow" 0 >"$dir/publish.log" 2>&1 || fail "xylpublish: $(tail -3 "$dir/publish.log")"

Xvfb -displayfd 3 -screen 0 "${width}x${height}x24" -nolisten tcp 3>"$dir/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s "$dir/display" ]] && break; sleep 0.1; done
[[ -s "$dir/display" ]] || fail "Xvfb did not start"
export DISPLAY=:$(head -n1 "$dir/display")

raw=$dir/sound.raw
# The show rasterises on its drawing thread alone (LP_NUM_THREADS=0 of the software renderer):
# a frame then takes tens of ms to reach the screen, as on a slow graphics card, and a frame
# drawn for the time its drawing began would show late by that much.
# The driver's writes are noted until the capture has ended (an hour at most).
/usr/bin/python3 "$src/tests/end_to_end/file_growth.py" "$raw" "$dir/growth.log" 3600 &
grow_pid=$!
LP_NUM_THREADS=0 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$raw "$dir/SyncShow" -log >"$dir/show.log" 2>&1 &
show_pid=$!
for _ in $(seq 300); do
  grep -q "first frame presented" "$dir/show.log" && break
  kill -0 "$show_pid" 2>/dev/null || fail "the show ended before its first frame: $(tail -5 "$dir/show.log")"
  sleep 0.05
done
grep -q "first frame presented" "$dir/show.log" || fail "no first frame within 15 s"
# A patch a quarter into the screen: clear of the navigation bar and the pointer.
ffmpeg -nostdin -hide_banner -copyts -f x11grab -framerate 100 -video_size 16x16 \
  -i "$DISPLAY+$((width / 4)),$((height / 4))" -frames:v $((seconds * 100)) -vf format=gray,showinfo -f null - \
  2>"$dir/grab.log" || fail "x11grab: $(tail -3 "$dir/grab.log")"
kill -0 "$show_pid" 2>/dev/null || fail "the show ended while it was captured: $(tail -5 "$dir/show.log")"
kill "$grow_pid"
wait "$grow_pid"
grow_pid=""
kill "$show_pid" 2>/dev/null
wait "$show_pid" 2>/dev/null
show_pid=""
mode=""
[[ "$case_name" == drift ]] && mode=drift
/usr/bin/python3 "$src/tests/end_to_end/cut_offsets.py" "$raw" "$dir/growth.log" "$dir/grab.log" $mode ||
  fail "the cuts on screen are not within one frame period of the sound"
exit 0
