#!/usr/bin/env bash
# Makes the video of the HTML5 page tests in OUTDIR: first_red.mp4, H.264 at
# 64 x 48 and 10 frames per second for one second, whose first frame is pure
# red and every later frame pure green, so that a page showing the video
# before it plays shows red.
# Usage: make_html5_video.sh OUTDIR    (exits 3 when ffmpeg is missing)
set -euo pipefail
out=$1
command -v ffmpeg >/dev/null || { echo "make_html5_video: ffmpeg missing" >&2; exit 3; }
mkdir -p "$out"
ffmpeg -nostdin -v error -y -f lavfi -i "color=c=red:s=64x48:r=10:d=0.1" \
  -f lavfi -i "color=c=lime:s=64x48:r=10:d=0.9" -filter_complex "[0][1]concat=n=2:v=1" \
  -c:v libx264 -pix_fmt yuv420p -movflags +faststart "$out/first_red.mp4"
