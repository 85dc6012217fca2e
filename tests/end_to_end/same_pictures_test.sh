#!/usr/bin/env bash
# same_pictures_test.sh CASE BIN WORK: lossless exports (x264 at quantiser 0, 4:2:0) of short shows
# by the built programs of BIN hold the pictures they must, against references made by numpy from
# the export's own still frames rather than by our drawer (same_pictures.py); scratch files under
# WORK. Every compared frame within PSNR 50 dB of its reference.
#   crossfade  three photos of the export benchmark's material, 2 s each with 1 s dissolves (8 s,
#              240 frames at 30 fps, 640 x 360): every frame of a still stretch shows the stretch's
#              first frame, every dissolve frame is the mix of the two stills around it by its time
#   zoom       the same photos each zoomed about its middle from the moment it shows: the first
#              frame (zoom 1.0, the picture at rest) is the cross-fade show's first frame; the
#              others are resamplings of the photo, which no mix of stills gives
#   sample     the sample show (made by show_road.sample): the fade from black into slide 1 is the
#              mix of black and slide 1's still, and the still stretches of slides 1, 2 and 4 hold
#              their first frame; the other transitions move pictures or run over video, animation
#              and motion, which no mix of stills gives
set -uo pipefail
case_name=$1 bin=$2 work=$3
src=$(cd "$(dirname "$0")/../.." && pwd)
export SDL_AUDIODRIVER=dummy LC_ALL=C
export XDG_CONFIG_HOME=$work/config
check=$src/tests/end_to_end/same_pictures.py
material=$work/material
mkdir -p "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

# export_lossless PROJECT OUT: the project at 640 x 360, 30 fps, x264 lossless (the flags field's 32).
export_lossless() {
  local params="$1|0|$2|0|0|||||640|360|aac|libx264|12000|1|30|128|44100|0|32||-preset medium|[same]"
  env -u DISPLAY "$bin/Xylomar" -encoder "$params" </dev/null 2>"$2.log" ||
    fail "the export of $(basename "$1"): $(tr '\r' '\n' <"$2.log" | tail -3)"
}
# planes MP4 YUV: the export's frames as they were encoded, 4:2:0 planes, no conversion.
planes() { ffmpeg -nostdin -v error -y -i "$1" -map 0:v -f rawvideo -pix_fmt yuv420p "$2" || fail "decoding $1"; }
# The short shows' frames: slide 1 alone 0..2 s (frames 0-59), dissolving into slide 2 over
# 2..3 s (60-89), slide 2 alone to 5 s (90-149), into slide 3 over 5..6 s (150-179), slide 3
# alone to 8 s (180-239).
short_show() {  # short_show PROJECT NAME: its export and planes in WORK/NAME.{mp4,yuv}
  bash "$src/bench/make_export_show.sh" "$material" smoke >/dev/null || fail "make_export_show.sh"
  export_lossless "$material/$1" "$work/$2.mp4"
  planes "$work/$2.mp4" "$work/$2.yuv"
}

case "$case_name" in
  crossfade)
    short_show smoke.xyl crossfade
    /usr/bin/python3 "$check" "$work/crossfade.yuv" 640 360 30 count:240 still:0:59 mix:2000:1000:59:90 \
      still:90:149 mix:5000:1000:149:180 still:180:239 || fail "the cross-fade show's frames"
    ;;

  zoom)
    short_show smoke.xyl crossfade
    short_show smoke_zoom.xyl zoom
    /usr/bin/python3 "$check" "$work/zoom.yuv" 640 360 30 count:240 "same:$work/crossfade.yuv:0:0" ||
      fail "the zoom show's frames"
    ;;

  sample)
    sample=$(dirname "$work")/sample
    [[ -f $sample/sample.xyl ]] || fail "no sample show (show_road.sample makes it)"
    # Its own settings (640 x 360, 25 fps), lossless.
    params=$("$bin/xylvideoparams" "$sample/sample.xyl" "$work/sample.mp4" |
             awk -F'|' -v OFS='|' '{ if (int($20 / 32) % 2 == 0) $20 += 32; print }') || fail "xylvideoparams"
    env -u DISPLAY "$bin/Xylomar" -encoder "$params" </dev/null 2>"$work/sample.log" ||
      fail "the sample's export: $(tr '\r' '\n' <"$work/sample.log" | tail -3)"
    planes "$work/sample.mp4" "$work/sample.yuv"
    # Slide 1 fades in from black over 0..600 ms (frames 0-14) and holds to 1800 (15-44); slide 2
    # holds 2400..3600 (60-89), slide 4 6000..7200 (150-179).
    /usr/bin/python3 "$check" "$work/sample.yuv" 640 360 25 count:270 mix:0:600:black:15 still:15:44 \
      still:60:89 still:150:179 || fail "the sample's frames"
    ;;

  *) echo "usage: same_pictures_test.sh crossfade|zoom|sample BIN WORK" >&2; exit 2 ;;
esac
exit 0
