#!/usr/bin/env bash
# show_road_test.sh CASE BIN WORK: the road of the sample show end to end, with the built programs
# of BIN (Xylomar, XylplayX, xylpublish, xylvideoparams) and scratch files under WORK; the checks
# are made with tools we did not write (ffprobe, ffmpeg, ImageMagick, xdotool, Xvfb, tesseract).
#   sample         makes the sample show, publishes it (kind 0) and exports it (640 x 360, 25 fps)
#   figures        ffprobe of the export: 640 x 360, 270 frames (10.8 s at 25 fps), H.264 + AAC,
#                  audio ending within one AAC frame of the video
#   frames         the exported frames at three still times against the show executable's screen
#                  under Xvfb (started with -time); the first slide's picture against ImageMagick;
#                  the animated GIF shows one frame at a time
#   midway         the show executable's screen paused at a frame time inside each transition
#                  (started with -time, Space as its window shows) against the exported frame then
#   transitions    the exported frame halfway through each transition is neither slide's still
#                  frame and lies between them by the transition's own rule (numpy): a dissolve
#                  mixes every pixel, a push shifts both slides, a slide moves one over the other,
#                  gates and hourhand wipe from one to the other
#   animation      the animated GIF on both roads: the exported frames show its frames one at a
#                  time in order, each for its 100 ms (numpy); the screens of a show playing from
#                  its own files (the project's gone) one frame each, changing
#   text           tesseract reads the project's title and caption in the exported frames where the
#                  project shows them (in their half of the frame), and neither where it does not
#   text_played    the same of the show executable's screen under Xvfb (started with -time)
#   alone          a show executable whose project's files are gone, copied alone into an empty folder,
#                  plays with every picture and video; Escape exits 0
#   damaged        one picture deleted, one truncated, the music an empty file: plays and exports,
#                  exit 0, the three files named
#   kill           kill -9 of the encoder mid-export: no file under the name (or a whole one); the
#                  next export succeeds and leaves no temporary
#   installed      cmake --install of the build tree (BUILD, the environment) into a prefix: bin and
#                  share/xylomar; the installed programs publish, export and play from other folders
#   usage          ./run.sh and xylvideoparams called wrongly: their usage and exit 2, nothing built;
#                  the player without a display: a message and a non-zero exit
#   careless       ./run.sh publish onto the project itself, of a project without files, an export
#                  or publish onto a file the project shows, an export onto a folder (the build step stood in for)
#   repeatable     two lossless exports of the sample, one on a single core and one on all, hold the
#                  same frames (ffmpeg's framemd5): a video shows the frame of its time, however its
#                  decoder keeps pace
#   unwritable     an export into a folder that cannot be written, and one whose file outgrows
#                  RLIMIT_FSIZE: a message, a non-zero exit, no file under the name
set -uo pipefail
case_name=$1 bin=$2 work=$3
src=$(cd "$(dirname "$0")/../.." && pwd)
sample=$work/sample
export SDL_AUDIODRIVER=dummy LC_ALL=C
export XDG_CONFIG_HOME=$work/config  # the publisher's converted-images cache lands here, not in the user's
# Timings of a still stretch (ms): slide 1 holds once it has faded in from black (600..1800),
# slide 2 from 2400, slide 4 from 6000.
still_times=(800 2500 6100)
# Greatest root-mean-square difference (0..1) of a played frame and an exported one: the export is
# H.264 at quality 80 in 4:2:0, the screen RGB; the same picture differs by about 0.01.
frame_tolerance=0.03
# The sample project's texts, the half of the frame each stands in and when it shows whole (ms):
# the title from the start until the push into slide 2, the caption once slide 5's hourhand
# has turned until slide 6 comes.
texts=("Xylomar sample show@top@0@1800" "Still moments@bottom@7800@9000")
# Each transition of the sample (it takes transition_ms from the start of the slide it leads into)
# and how its frames are built: start@rule, the rules of transition_frames.py.
transition_ms=600
transitions=("0@dissolve" "1800@push" "3600@wipe" "5400@slide" "7200@wipe" "9000@dissolve")
# The midway case's time into each transition (ms): a frame time of the export (40 ms frames) near
# the middle.
midway_ms=280
# Transitions over slide 3's video (the gates into it, the slide out of it): its colour bars and
# the moving edges are sharp, and 4:2:0 H.264 smears their chroma by a pixel. The player's own
# screen against that screen encoded so (ffmpeg, yuv420p) differs by 0.025-0.027 there (0.012-0.023
# at the other transitions), the played and the exported frame by 0.032-0.036: within this, and a
# video frame off by one (0.052, 0.066) is not.
video_transitions=(3600 5400)
video_frame_tolerance=0.045
# The other transitions mid-way: 0.013-0.030 measured, all of it along moving edges (the hand, the
# wipes' borders, the GIF's rectangle), which H.264 softens; the stills' tolerance left no margin for
# another processor's rounding in the software renderer.
midway_frame_tolerance=0.035
# Times (ms) the text cases read: the still stretches (the title; no text twice) and the caption's.
text_times=("${still_times[@]}" 8200)

fail() { echo "FAIL: $*" >&2; exit 1; }

export_project() {  # export_project PROJECT OUT [STDERR-FILE]: the road of ./run.sh export
  local params
  params=$("$bin/xylvideoparams" "$1" "$2") || return 1
  env -u DISPLAY "$bin/Xylomar" -encoder "$params" </dev/null 2>"${3:-/dev/null}"
}

probe() {  # probe FILE ENTRIES: ffprobe's values, one "key=value" a line
  ffprobe -v error -show_entries "$2" -of default=noprint_wrappers=1 "$1"
}

xvfb_pid=""
start_xvfb() {  # sets DISPLAY to a new virtual screen of 640 x 360
  local fdfile=$work/xvfb.$$.display
  Xvfb -displayfd 3 -screen 0 640x360x24 -nolisten tcp 3>"$fdfile" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do [[ -s "$fdfile" ]] && break; sleep 0.1; done
  [[ -s "$fdfile" ]] || fail "Xvfb did not start"
  export DISPLAY=:$(head -n1 "$fdfile")
  rm -f "$fdfile"
}
stop_xvfb() { [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; xvfb_pid=""; }
trap stop_xvfb EXIT

show_pid=""
start_show() {  # start_show EXE LOG [ARGS...]: the show running, its window on screen
  local exe=$1 log=$2
  shift 2
  "$exe" "$@" >"$log" 2>&1 &
  show_pid=$!
  for _ in $(seq 300); do
    xdotool search --onlyvisible --class . >/dev/null 2>&1 && return 0
    kill -0 "$show_pid" 2>/dev/null || fail "the show ended before its window came up: $(tail -5 "$log")"
    sleep 0.05
  done
  fail "no window of the show within 15 s"
}
end_show() {  # end_show: Escape, then its exit code (124 when it did not end in 10 s)
  xdotool key Escape 2>/dev/null
  for _ in $(seq 100); do
    kill -0 "$show_pid" 2>/dev/null || { wait "$show_pid"; return $?; }
    sleep 0.1
  done
  kill -9 "$show_pid"
  wait "$show_pid" 2>/dev/null
  return 124
}

shoot_paused() {  # shoot_paused EXE MS FILE LOG: the screen of the show paused at MS ms
  local exe=$1 t=$2 file=$3 log=$4 _try
  for _try in 1 2 3; do
    # -time counts from 1; Space as soon as the window shows, before the show has run.
    start_show "$exe" "$log" -time $((t + 1)) -log
    xdotool key space
    for _ in $(seq 300); do grep -q "first frame presented" "$log" && break; sleep 0.05; done
    grep -q "first frame presented" "$log" || fail "no first frame at $t ms within 15 s"
    # Time for the paused picture's video frame to come and be drawn.
    sleep 0.6
    import -window root "$file" || fail "import at $t ms"
    end_show || fail "the show at $t ms did not end with 0 on Escape"
    # Started before Space came: its clock ran on from the time (another try).
    grep -q "Start by NewActive" "$log" || return 0
    echo "the show at $t ms ran before it paused (try $_try)"
  done
  fail "the show at $t ms ran before Space paused it, three times"
}

rmse() {  # rmse A B [CROP]: ImageMagick's normalised RMSE of two pictures
  local crop=${3:-}
  compare -metric RMSE ${crop:+-extract "$crop"} "$1" "$2" null: 2>&1 | sed -E 's/.*\((.*)\).*/\1/'
}
read_texts() {  # read_texts PICTURE MS: tesseract's reading of a frame of the show at MS ms against the texts then
  local pic=$1 t=$2 checks=() text phrase half from to height
  for text in "${texts[@]}"; do
    IFS=@ read -r phrase half from to <<<"$text"
    if ((from <= t && t < to)); then checks+=("$phrase@$half"); else checks+=("!$phrase"); fi
  done
  # Nor ever the placeholder of a picture or video that did not open ("Image not found",
  # "Video load error"): a show that lacks a file still plays.
  checks+=("!found" "!error")
  # The texts are white letters over pictures: three times the size (tesseract's best letter
  # height), white where red, green and blue are all bright, black elsewhere, then inverted into
  # the black on white tesseract reads best.
  convert "$pic" -resize 300% -alpha off -separate -evaluate-sequence min -threshold 75% -negate \
    "${pic%.png}.ocr.png" || return 1
  height=$(identify -format %h "${pic%.png}.ocr.png") || return 1
  # Tesseract and Python read and write UTF-8, which the C locale of this script is not; one thread.
  LC_ALL=C.UTF-8 OMP_THREAD_LIMIT=1 tesseract "${pic%.png}.ocr.png" "${pic%.png}" -l eng --psm 11 tsv \
    >/dev/null 2>&1 || return 1
  LC_ALL=C.UTF-8 python3 "$src/tests/end_to_end/frame_words.py" "${pic%.png}.tsv" "$height" "${checks[@]}"
}
# A figure that is not a number (compare's error text, nothing) is never within.
within() { awk -v a="$1" -v b="$2" 'BEGIN{exit !(a ~ /^[0-9]+(\.[0-9]+)?(e-?[0-9]+)?$/ && a + 0 <= b + 0)}'; }

case "$case_name" in
  sample)
    rm -rf "$sample"
    bash "$src/scripts/make_sample_show.sh" "$sample" >/dev/null || fail "make_sample_show.sh"
    "$bin/xylpublish" "$sample/sample.xyl" "$sample/SampleShow" 0 || fail "xylpublish"
    [[ -x "$sample/SampleShow" ]] || fail "no show executable"
    start=$EPOCHREALTIME
    export_project "$sample/sample.xyl" "$sample/sample.mp4" "$sample/export.log" ||
      fail "export: $(tail -5 "$sample/export.log")"
    awk -v s="$start" -v e="$EPOCHREALTIME" 'BEGIN{printf "export took %.1f s\n", e - s}'
    ;;

  figures)
    out=$sample/sample.mp4
    [[ "$(probe "$out" stream=codec_type,codec_name | paste -sd' ')" == \
       "codec_name=h264 codec_type=video codec_name=aac codec_type=audio" ]] || fail "streams: $(probe "$out" stream=codec_name)"
    [[ "$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$out")" == "640,360" ]] ||
      fail "size"
    frames=$(ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$out")
    [[ "$frames" == 270 ]] || fail "frames: $frames, not 270 (10.8 s at 25 fps)"
    # The end of each stream: its last packet's time plus its length.
    video_end=$(ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,duration_time -of csv=p=0 "$out" |
                awk -F, '{e = $1 + $2; if (e > m) m = e} END{printf "%.6f", m}')
    audio_end=$(ffprobe -v error -select_streams a:0 -show_entries packet=pts_time,duration_time -of csv=p=0 "$out" |
                awk -F, '{e = $1 + $2; if (e > m) m = e} END{printf "%.6f", m}')
    rate=$(ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate -of csv=p=0 "$out")
    awk -v v="$video_end" -v a="$audio_end" -v r="$rate" 'BEGIN{d = a - v; if (d < 0) d = -d; exit !(d <= 1024 / r)}' ||
      fail "audio ends at $audio_end, video at $video_end: more than one AAC frame apart"
    echo "640 x 360, $frames frames, video ends $video_end s, audio $audio_end s"
    ;;

  frames)
    out=$sample/sample.mp4
    dir=$work/frames
    rm -rf "$dir" && mkdir -p "$dir"
    start_xvfb
    for t in "${still_times[@]}"; do
      start_show "$sample/SampleShow" "$dir/show$t.log" -time "$t" -log
      # The show's clock runs from its first presented frame (the log says when).
      for _ in $(seq 300); do grep -q "first frame presented" "$dir/show$t.log" && break; sleep 0.05; done
      grep -q "first frame presented" "$dir/show$t.log" || fail "no first frame at $t ms within 15 s"
      sleep 0.3
      import -window root "$dir/screen$t.png" || fail "import at $t ms"
      end_show || fail "the show at $t ms did not end with 0 on Escape"
      ffmpeg -nostdin -v error -y -ss "$(awk -v t="$t" 'BEGIN{printf "%.3f", (t + 200) / 1000}')" -i "$out" \
        -frames:v 1 "$dir/export$t.png" || fail "ffmpeg at $t ms"
      d=$(rmse "$dir/screen$t.png" "$dir/export$t.png")
      echo "at $t ms: RMSE $d (tolerance $frame_tolerance)"
      within "$d" "$frame_tolerance" || fail "the played and the exported frame at $t ms differ by $d"
    done
    # Slide 5's animated GIF shows one of its frames at a time (a plain colour each), not its
    # frames atlas (the four side by side): the corners of its rectangle are one colour.
    ffmpeg -nostdin -v error -y -ss 8.4 -i "$out" -frames:v 1 "$dir/export8400.png" || fail "ffmpeg at 8400 ms"
    corners=$(for p in 415+80 580+80 415+195 580+195; do
                convert "$dir/export8400.png" -crop "1x1+$p" -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]\n' info:
              done)
    awk 'NR == 1 {r = $1; g = $2; b = $3}
         {d = ($1 - r) ^ 2 + ($2 - g) ^ 2 + ($3 - b) ^ 2; if (d > 24 ^ 2) bad = 1}
         END {exit bad || NR != 4}' <<<"$corners" ||
      fail "the animated picture at 8400 ms is not one frame: corners $(paste -sd';' <<<"$corners")"
    # The first slide's picture fills the frame (scale 100 at the centre): ImageMagick's own
    # resize of it, below the title.
    convert "$sample/media/photo1.jpg" -resize 640x360! "$dir/photo1.png"
    d=$(rmse "$dir/export${still_times[0]}.png" "$dir/photo1.png" 640x150+0+210)
    echo "first slide against its picture: RMSE $d"
    within "$d" "$frame_tolerance" || fail "the first slide's picture is not where the project puts it ($d)"
    ;;

  midway)
    out=$sample/sample.mp4
    dir=$work/midway
    rm -rf "$dir" && mkdir -p "$dir"
    start_xvfb
    failed=()
    for transition in "${transitions[@]}"; do
      IFS=@ read -r start rule <<<"$transition"
      t=$((start + midway_ms))
      shoot_paused "$sample/SampleShow" "$t" "$dir/screen$t.png" "$dir/show$t.log"
      ffmpeg -nostdin -v error -y -ss "$(awk -v t="$t" 'BEGIN{printf "%.3f", t / 1000}')" -i "$out" \
        -frames:v 1 "$dir/export$t.png" || fail "ffmpeg at $t ms"
      tolerance=$midway_frame_tolerance
      [[ " ${video_transitions[*]} " == *" $start "* ]] && tolerance=$video_frame_tolerance
      d=$(rmse "$dir/screen$t.png" "$dir/export$t.png")
      echo "at $t ms ($rule from $start ms): RMSE $d (tolerance $tolerance)"
      within "$d" "$tolerance" || failed+=("$t ms ($rule, $d)")
    done
    ((${#failed[@]} == 0)) || fail "the played and the exported frame differ mid-transition at ${failed[*]}"
    ;;

  transitions)
    out=$sample/sample.mp4
    dir=$work/transitions
    rm -rf "$dir" && mkdir -p "$dir"
    fps=25
    frame_ms=$((1000 / fps))
    frame() {  # frame N FILE: the export's frame N (show time N x 40 ms) as raw RGB
      ffmpeg -nostdin -v error -y -i "$out" -vf "select=eq(n\,$1)" -frames:v 1 -f rawvideo -pix_fmt rgb24 "$2" &&
        [[ -s "$2" ]]
    }
    failed=()
    for transition in "${transitions[@]}"; do
      IFS=@ read -r start rule <<<"$transition"
      first=$((start / frame_ms))
      # The leaving slide's last frame (none before the first slide: the blank, black), the
      # frame halfway through, the entering slide's first frame after the transition.
      before=""
      if ((first > 0)); then
        before=$dir/before$start.rgb
        frame $((first - 1)) "$before" || fail "ffmpeg: frame $((first - 1))"
      fi
      frame $((first + transition_ms / frame_ms / 2)) "$dir/middle$start.rgb" || fail "ffmpeg: the middle of $start ms"
      frame $((first + transition_ms / frame_ms + 1)) "$dir/after$start.rgb" || fail "ffmpeg: after $start ms"
      echo "the transition at $start ms ($rule):"
      /usr/bin/python3 "$src/tests/end_to_end/transition_frames.py" 640 360 "$rule" "$before" \
        "$dir/middle$start.rgb" "$dir/after$start.rgb" || failed+=("$start ms ($rule)")
    done
    ((${#failed[@]} == 0)) || fail "no transition between the stills at ${failed[*]}"
    ;;

  animation)
    # Slide 5's animated GIF animates on both roads as the project plays it from disk: the
    # exported frames from 7800 ms (after the hourhand) show its frames one at a time in its
    # order, each for its 100 ms; the played show's screens show one of its frames each, and not
    # always the same one.
    out=$sample/sample.mp4
    dir=$work/animation
    rm -rf "$dir" && mkdir -p "$dir"
    gif_rect=400,64,591,206
    ffmpeg -nostdin -v error -y -ss 7.8 -i "$out" -frames:v 30 -f rawvideo -pix_fmt rgb24 "$dir/export.rgb" ||
      fail "ffmpeg from 7800 ms"
    echo "exported from 7800 ms:"
    /usr/bin/python3 "$src/tests/end_to_end/gif_frames.py" 640 360 "$gif_rect" sequence "$dir/export.rgb" ||
      fail "the exported GIF does not play as the project plays it"
    # Played from the show's own files: published from a copy of the project whose files are
    # then deleted (the show reads the GIF from its packed entry, not from the disk).
    mkdir -p "$dir/project"
    cp -r "$sample/media" "$dir/project/"
    sed "s|$sample/media|$dir/project/media|g" "$sample/sample.xyl" >"$dir/project/gif.xyl"
    "$bin/xylpublish" "$dir/project/gif.xyl" "$dir/GifShow" 0 || fail "publish"
    rm -rf "$dir/project"
    start_xvfb
    start_show "$dir/GifShow" "$dir/show.log" -time 7800 -log
    for _ in $(seq 300); do grep -q "first frame presented" "$dir/show.log" && break; sleep 0.05; done
    grep -q "first frame presented" "$dir/show.log" || fail "no first frame at 7800 ms within 15 s"
    : >"$dir/screens.rgb"
    # Six screens at least 100 ms apart, so that they span more than the GIF's longest run of
    # one colour (300 ms) on an idle machine too: slide 6 comes at 9000 ms, and screens after
    # it are left out by the check.
    for i in 1 2 3 4 5 6; do
      import -window root "$dir/screen$i.png" || fail "import $i"
      sleep 0.1
    done
    for i in 1 2 3 4 5 6; do convert "$dir/screen$i.png" -depth 8 rgb:- >>"$dir/screens.rgb" || fail "convert $i"; done
    end_show || fail "the show did not end with 0 on Escape"
    echo "played from 7800 ms:"
    /usr/bin/python3 "$src/tests/end_to_end/gif_frames.py" 640 360 "$gif_rect" changes "$dir/screens.rgb" ||
      fail "the played GIF does not animate"
    ;;

  text)
    out=$sample/sample.mp4
    dir=$work/text
    rm -rf "$dir" && mkdir -p "$dir"
    for t in "${text_times[@]}"; do
      # The same frame the frames case takes at each still time.
      shown=$((t + 200))
      ffmpeg -nostdin -v error -y -ss "$(awk -v t="$shown" 'BEGIN{printf "%.3f", t / 1000}')" -i "$out" \
        -frames:v 1 "$dir/export$shown.png" || fail "ffmpeg at $shown ms"
      echo "export at $shown ms:"
      read_texts "$dir/export$shown.png" "$shown" || fail "the exported frame at $shown ms ($dir/export$shown.png)"
    done
    ;;

  text_played)
    dir=$work/text_played
    rm -rf "$dir" && mkdir -p "$dir"
    start_xvfb
    for t in "${text_times[@]}"; do
      start_show "$sample/SampleShow" "$dir/show$t.log" -time "$t" -log
      for _ in $(seq 300); do grep -q "first frame presented" "$dir/show$t.log" && break; sleep 0.05; done
      grep -q "first frame presented" "$dir/show$t.log" || fail "no first frame at $t ms within 15 s"
      sleep 0.3
      import -window root "$dir/screen$t.png" || fail "import at $t ms"
      end_show || fail "the show at $t ms did not end with 0 on Escape"
      # Taken about 300 ms into the show's clock (a little more on a loaded machine: every
      # text time lies 500 ms or more inside its stretch).
      echo "screen at $t ms (+300):"
      read_texts "$dir/screen$t.png" $((t + 300)) || fail "the played screen at $t ms ($dir/screen$t.png)"
    done
    ;;

  alone)
    # Published from a copy of the project whose files are then deleted: the show must carry
    # every picture and video it shows; copied alone into an empty folder, nothing beside it.
    dir=$work/alone
    rm -rf "$dir" "$work/alone_project" && mkdir -p "$dir" "$work/alone_project"
    cp -r "$sample/media" "$work/alone_project/"
    sed "s|$sample/media|$work/alone_project/media|g" "$sample/sample.xyl" >"$work/alone_project/alone.xyl"
    "$bin/xylpublish" "$work/alone_project/alone.xyl" "$work/AloneShow" 0 || fail "publish"
    rm -rf "$work/alone_project"
    mv "$work/AloneShow" "$dir/"
    start_xvfb
    cd "$dir" || fail "cd"
    # From the video's slide on, into slide 4 (its sound comment starts at 6000 ms).
    start_show ./AloneShow "$work/alone.log" -time 4300 -log
    sleep 3
    end_show
    rc=$?
    [[ $rc == 0 ]] || fail "exit $rc on Escape: $(tail -5 "$work/alone.log")"
    if grep -a "^XylplayX: \(Image\|Video\|Sound\)" "$work/alone.log"; then fail "the copied-alone show lacks files"; fi
    grep -aq "Play Channel.*comment\.wav" "$work/alone.log" || fail "the copied-alone show did not play its comment"
    [[ "$(ls -A "$dir")" == AloneShow ]] || echo "note: the show left $(ls -A "$dir" | paste -sd' ')"
    ;;

  damaged)
    dir=$work/damaged
    rm -rf "$dir" && mkdir -p "$dir"
    cp -r "$sample/media" "$dir/"
    sed "s|$sample/media|$dir/media|g" "$sample/sample.xyl" >"$dir/damaged.xyl"
    rm "$dir/media/photo1.jpg"
    head -c 3000 "$sample/media/gradient1.png" >"$dir/media/gradient1.png"
    : >"$dir/media/music.mp3"
    export_project "$dir/damaged.xyl" "$dir/damaged.mp4" "$dir/export.log" || fail "export: $(tail -5 "$dir/export.log")"
    frames=$(ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of csv=p=0 \
             "$dir/damaged.mp4")
    [[ "$frames" == 270 ]] || fail "the damaged export has $frames frames"
    for f in photo1.jpg gradient1.png music.mp3; do
      n=$(grep -c "/$f\$" "$dir/export.log")
      [[ $n == 1 ]] || fail "the export's log names $f $n times: $(cat "$dir/export.log" | grep -v '%')"
    done
    "$bin/xylpublish" "$dir/damaged.xyl" "$dir/DamagedShow" 0 || fail "publish of the damaged project"
    start_xvfb
    start_show "$dir/DamagedShow" "$dir/play.log"
    sleep 3
    end_show || fail "the damaged show did not end with 0"
    for f in photo1.jpg gradient1.png music.mp3; do
      n=$(grep -c "/$f\$" "$dir/play.log")
      [[ $n == 1 ]] || fail "the player's log names $f $n times: $(cat "$dir/play.log")"
    done
    echo "named: $(grep -h 'Xylomar: \|XylplayX: ' "$dir/export.log" "$dir/play.log" | sort -u | paste -sd';')"
    ;;

  kill)
    dir=$work/kill
    rm -rf "$dir" && mkdir -p "$dir"
    params=$("$bin/xylvideoparams" "$sample/sample.xyl" "$dir/out.mp4") || fail "params"
    env -u DISPLAY "$bin/Xylomar" -encoder "$params" </dev/null 2>"$dir/first.log" &
    pid=$!
    # Mid-export: once the first figures are out.
    for _ in $(seq 300); do grep -q "frame [1-9]" "$dir/first.log" && break; sleep 0.05; done
    sleep 0.3
    kill -9 "$pid"
    wait "$pid" 2>/dev/null
    rc=$?
    # An encoder that had ended by itself before the kill would leave nothing to check.
    [[ $rc == 137 ]] || fail "the encoder was not killed mid-export (exit $rc): $(tr '\r' '\n' <"$dir/first.log" | tail -2)"
    if [[ -e "$dir/out.mp4" ]]; then
      ffprobe -v error "$dir/out.mp4" >/dev/null 2>&1 || fail "an unreadable file under the output name"
    fi
    export_project "$sample/sample.xyl" "$dir/out.mp4" "$dir/second.log" || fail "the second export: $(tail -3 "$dir/second.log")"
    frames=$(ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$dir/out.mp4")
    [[ "$frames" == 270 ]] || fail "the second export has $frames frames"
    [[ "$(ls -A "$dir" | grep -v '\.log$')" == out.mp4 ]] || fail "left beside it: $(ls -A "$dir")"
    ;;

  unwritable)
    dir=$work/unwritable
    rm -rf "$dir" && mkdir -p "$dir/locked"
    chmod 555 "$dir/locked"
    # A user for whom the folder is locked: root writes everywhere.
    as_user=()
    if [[ $(id -u) == 0 ]]; then
      chmod o+rx "$work" "$dir"
      as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$dir")
    fi
    params=$("$bin/xylvideoparams" "$sample/sample.xyl" "$dir/locked/out.mp4") || fail "params"
    rc=0
    "${as_user[@]}" env -u DISPLAY "$bin/Xylomar" -encoder "$params" </dev/null 2>"$dir/locked.log" || rc=$?
    [[ $rc != 0 ]] || fail "an export into a locked folder ended with 0"
    [[ -z "$(ls -A "$dir/locked")" ]] || fail "left in the locked folder: $(ls -A "$dir/locked")"
    grep -v '%' "$dir/locked.log" | tail -3
    # The disk full: a file size limit of 64 KiB in the child.
    params=$("$bin/xylvideoparams" "$sample/sample.xyl" "$dir/full.mp4") || fail "params"
    rc=0
    (ulimit -f 64; exec env -u DISPLAY "$bin/Xylomar" -encoder "$params" </dev/null 2>"$dir/full.log") || rc=$?
    [[ $rc != 0 ]] || fail "an export past the file size limit ended with 0"
    ((rc < 128)) || fail "the export was killed by signal $((rc - 128)) instead of saying why"
    [[ ! -e "$dir/full.mp4" ]] || fail "a half file under the output name"
    [[ -z "$(ls -A "$dir" | grep -v '\.log$' | grep -v '^locked$')" ]] || fail "left: $(ls -A "$dir")"
    grep -q "could not be finished\|could not be written\|disk full\|No space\|too large" "$dir/full.log" || fail "no reason given: $(grep -v '%' "$dir/full.log" | tail -3)"
    grep -v '%' "$dir/full.log" | tail -3
    ;;

  installed)
    prefix=$work/prefix
    rm -rf "$prefix" "$work/elsewhere" && mkdir -p "$work/elsewhere"
    cmake --install "${BUILD:?the build tree}" --prefix "$prefix" >/dev/null || fail "cmake --install"
    for f in bin/Xylomar bin/XylplayX bin/xylpublish bin/xylvideoparams share/xylomar/encoder-hd.ini; do
      [[ -e "$prefix/$f" ]] || fail "not installed: $f"
    done
    [[ ! -e "$prefix/bin/data" ]] || fail "the data folder is installed beside the programs, not as share/xylomar"
    cd "$work/elsewhere" || fail "cd"
    "$prefix/bin/xylpublish" "$sample/sample.xyl" show 0 || fail "the installed xylpublish"
    params=$("$prefix/bin/xylvideoparams" "$sample/sample.xyl" out.mp4) || fail "the installed xylvideoparams"
    env -u DISPLAY "$prefix/bin/Xylomar" -encoder "$params" </dev/null 2>export.log || fail "the installed export"
    frames=$(ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of csv=p=0 out.mp4)
    [[ "$frames" == 270 ]] || fail "the installed export has $frames frames"
    start_xvfb
    cd / || fail "cd /"
    start_show "$work/elsewhere/show" "$work/elsewhere/play.log"
    sleep 1
    end_show || fail "the installed show did not end with 0"
    ;;

  usage)
    for args in "foo" "play" "play a b" "export a" "export a b c" "publish a" "sample"; do
      rc=0
      # shellcheck disable=SC2086
      out=$("$src/run.sh" $args 2>&1 </dev/null) || rc=$?
      [[ $rc == 2 ]] || fail "./run.sh $args: exit $rc, not 2"
      [[ "$out" == usage:* ]] || fail "./run.sh $args: no usage text first: ${out:0:80}"
    done
    for args in "a" "a b 641x360" "a b 640x" "a b x360" "a b 640x360 24 5"; do
      rc=0
      # shellcheck disable=SC2086
      "$bin/xylvideoparams" $args >/dev/null 2>&1 || rc=$?
      [[ $rc == 2 ]] || fail "xylvideoparams $args: exit $rc, not 2"
    done
    rc=0
    "$bin/xylvideoparams" a b 640x360 23 >/dev/null 2>&1 || rc=$?
    [[ $rc == 2 ]] || fail "a frame rate the preset file does not offer: exit $rc"
    # The player without a display to open a window on: a failure, said as such.
    for display in "" ":99999"; do
      rc=0
      out=$(env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY="$display" "$bin/XylplayX" 2>&1 </dev/null) || rc=$?
      [[ $rc != 0 ]] || fail "XylplayX with DISPLAY='$display': exit 0"
      [[ "$out" == *"no display"* ]] || fail "XylplayX with DISPLAY='$display' does not say why: ${out:0:120}"
    done
    ;;

  careless)
    # ./run.sh's own steps with the built programs: a copy of the script whose build step is
    # stood in for (install-deps.sh and cmake do nothing; build/release/bin is BIN).
    dir=$work/careless
    rm -rf "$dir" && mkdir -p "$dir/checkout/scripts" "$dir/checkout/build/release" "$dir/stub" "$dir/my project"
    cp "$src/run.sh" "$dir/checkout/"
    cp "$src/scripts/configure_release.sh" "$dir/checkout/scripts/"
    printf '#!/bin/sh\ntouch "%s/built"\n' "$dir" >"$dir/checkout/scripts/install-deps.sh"
    printf '#!/bin/sh\nexit 0\n' >"$dir/stub/cmake"
    chmod +x "$dir/checkout/scripts/install-deps.sh" "$dir/stub/cmake"
    ln -s "$bin" "$dir/checkout/build/release/bin"
    run() { (cd "$dir/my project" && PATH=$dir/stub:$PATH CI=true env -u DISPLAY "$dir/checkout/run.sh" "$@" </dev/null); }
    cp -r "$sample/media" "$dir/my project/"
    sed "s|$sample/media|$dir/my project/media|g" "$sample/sample.xyl" >"$dir/my project/show.xyl"
    cp "$dir/my project/show.xyl" "$dir/kept.xyl"
    # A project that is not there: said before the build.
    rc=0
    run export "no such.xyl" out.mp4 >"$dir/none.log" 2>&1 || rc=$?
    [[ $rc != 0 && ! -e "$dir/built" ]] || fail "an export of a project that is not there: exit $rc, built first"
    grep -q "no such file" "$dir/none.log" || fail "a project that is not there: $(tail -3 "$dir/none.log")"
    # The output named as the project: refused, the project kept.
    rc=0
    run publish show.xyl ./show.xyl >"$dir/same.log" 2>&1 || rc=$?
    [[ $rc != 0 ]] || fail "publish onto the project itself ended with 0"
    grep -qE "would replace the project|is a file of the project" "$dir/same.log" ||
      fail "publish onto the project: $(tail -3 "$dir/same.log")"
    rc=0
    (cd "$dir/my project" && "$bin/xylpublish" show.xyl ./show.xyl 0) >"$dir/same.log" 2>&1 || rc=$?
    [[ $rc == 1 ]] || fail "xylpublish onto the project itself: exit $rc"
    cmp -s "$dir/kept.xyl" "$dir/my project/show.xyl" || fail "xylpublish onto the project wrote over the project"
    cmp -s "$dir/kept.xyl" "$dir/my project/show.xyl" || fail "publish onto the project wrote over the project"
    # A project with no file of its own (its pictures and sounds taken out): published, exit 0.
    grep -vE '^[[:space:]]*(ImageName|FileName)=' "$sample/sample.xyl" >"$dir/my project/bare.xyl"
    run publish bare.xyl "Bare Show" >"$dir/bare.log" 2>&1 || fail "publish of a project without files: $(tail -3 "$dir/bare.log")"
    [[ -x "$dir/my project/Bare Show" ]] || fail "no show executable for the project without files"
    # The output named as the project's own video: refused, the video kept.
    cp "$dir/my project/media/clip.mp4" "$dir/clip.mp4"
    rc=0
    run export show.xyl media/clip.mp4 >"$dir/clip.log" 2>&1 || rc=$?
    [[ $rc != 0 ]] || fail "an export onto the project's video ended with 0"
    cmp -s "$dir/clip.mp4" "$dir/my project/media/clip.mp4" || fail "an export wrote over the project's video"
    rc=0
    run publish show.xyl media/photo1.jpg >"$dir/photo.log" 2>&1 || rc=$?
    [[ $rc != 0 ]] || fail "publish onto the project's picture ended with 0"
    cmp -s "$sample/media/photo1.jpg" "$dir/my project/media/photo1.jpg" || fail "publish wrote over the project's picture"
    # An output that is a folder: refused, nothing written into it.
    mkdir "$dir/my project/out"
    rc=0
    run export show.xyl out >"$dir/folder.log" 2>&1 || rc=$?
    [[ $rc != 0 && -z "$(ls -A "$dir/my project/out")" ]] || fail "an export onto a folder: exit $rc, $(ls -A "$dir/my project/out")"
    grep -q "is a folder" "$dir/folder.log" || fail "an export onto a folder: $(tail -3 "$dir/folder.log")"
    ;;

  repeatable)
    # Lossless (the loss-less flag, 32, set in the flags field), so that every drawn pixel
    # reaches the hashes; one export on a single core, where the clip's decoder thread runs
    # behind the frames, one on every core, where it runs ahead.
    dir=$work/repeatable
    rm -rf "$dir"
    mkdir -p "$dir"
    for run in single all; do
      params=$("$bin/xylvideoparams" "$sample/sample.xyl" "$dir/$run.mp4" |
               awk -F'|' -v OFS='|' '{ if (int($20 / 32) % 2 == 0) $20 += 32; print }') || fail "xylvideoparams"
      cores=$(nproc)
      [[ $run == single ]] && cores=1
      taskset -c "0-$((cores - 1))" env -u DISPLAY "$bin/Xylomar" -encoder "$params" </dev/null \
        2>"$dir/$run.log" || fail "export on $run cores: $(tail -5 "$dir/$run.log")"
      ffmpeg -v error -i "$dir/$run.mp4" -map 0:v -f framemd5 "$dir/$run.md5" || fail "framemd5 of $run"
    done
    frames=$(grep -vc '^#' "$dir/all.md5")
    [[ $frames == 270 ]] || fail "frames: $frames, not 270"
    differing=$(diff <(grep -v '^#' "$dir/single.md5") <(grep -v '^#' "$dir/all.md5") | grep '^<' | awk -F, '{print $2 + 0}' | paste -sd' ')
    [[ -z $differing ]] || fail "the two exports differ in frames $differing"
    echo "two lossless exports: $frames frames, the same bytes"
    ;;

  *) echo "usage: show_road_test.sh sample|figures|frames|transitions|animation|text|text_played|alone|damaged|kill|installed|usage|unwritable|careless|repeatable BIN WORK" >&2; exit 2 ;;
esac
exit 0
