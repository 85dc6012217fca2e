#!/usr/bin/env bash
# Makes the media files of the single-media project tests in OUTDIR:
#   big.png      4000 x 3000 (ImageMagick), one colour
#   anim.gif     8 x 8, two frames, looping; still.gif one frame
#   clip2.mp4    ffmpeg's testsrc for 2 s (320 x 240, 25 frames/s, H.264)
#   clip10.mp4   the same for 10 s
#   nodur.m2v    1 s of H.264 as a raw stream: no container, so no duration
#   tone.wav     1.5 s of a 440 Hz tone (sox), 44100 Hz stereo 16-bit
#   cbr.mp3      5.5 s of a tone, 64 kbit/s MP3 by ffmpeg (an "Info" header
#                in a first frame of a lower rate)
# Usage: make_single_media.sh OUTDIR    (exits 3 when a tool is missing)
set -euo pipefail
out=$1
for tool in convert ffmpeg sox; do
  command -v "$tool" >/dev/null || { echo "make_single_media: $tool missing" >&2; exit 3; }
done
mkdir -p "$out"
cd "$out"
convert -size 4000x3000 xc:'#336699' big.png
convert -delay 10 -size 8x8 xc:red xc:blue -loop 0 anim.gif
convert -size 8x8 xc:red still.gif
ff() { ffmpeg -nostdin -v error -y "$@"; }
ff -f lavfi -i testsrc=d=2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p clip2.mp4
ff -f lavfi -i testsrc=d=10 -c:v libx264 -preset ultrafast -pix_fmt yuv420p clip10.mp4
ff -f lavfi -i testsrc=d=1:s=64x48 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -f h264 nodur.m2v
sox -D -n -r 44100 -c 2 -b 16 tone.wav synth 1.5 sine 440
ff -f lavfi -i sine=d=5.5 -c:a libmp3lame -b:a 64k cbr.mp3
