#!/usr/bin/env bash
# Makes the short videos of the FFmpeg video tests in OUTDIR with ffmpeg, and
# beside each NAME.EXT the reference frames ffmpeg decodes from it:
# NAME.yuv, every frame as raw planar YUV 4:2:0 (8 bits), in decoding order
# of presentation, without frames dropped or repeated.
# Usage: make_ffmpeg_videos.sh OUTDIR    (exits 3 when ffmpeg is missing)
set -euo pipefail
out=$1
command -v ffmpeg >/dev/null || { echo "make_ffmpeg_videos: ffmpeg missing" >&2; exit 3; }
mkdir -p "$out"
cd "$out"

ff() { ffmpeg -nostdin -v error -y "$@"; }
# A moving test picture with noise, so that frames differ and motion search works.
# (testsrc2 rounds odd sizes down to even ones: the scale filter sets the size.)
src() { echo "testsrc2=size=$1:rate=$2:duration=$3,scale=${1/x/:},noise=alls=12:allf=t"; }

# H.264 4:2:0 with B-frames and a short key-frame interval; index at the start.
ff -f lavfi -i "$(src 96x64 25 2)" -c:v libx264 -preset veryfast -g 12 -bf 2 -pix_fmt yuv420p \
  -movflags +faststart h264_420.mp4
# H.264 4:2:2 in Matroska.
ff -f lavfi -i "$(src 80x48 25 1.2)" -c:v libx264 -preset veryfast -g 10 -pix_fmt yuv422p h264_422.mkv
# VP9 4:2:0 at an odd size.
ff -f lavfi -i "$(src 75x45 24 1.5)" -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -g 9 -pix_fmt yuv420p \
  vp9_420_odd.webm
# MPEG-4 part 2 in AVI.
ff -f lavfi -i "$(src 64x48 25 1.2)" -c:v mpeg4 -q:v 4 -g 8 mpeg4.avi
# Motion JPEG 4:2:2 at an odd size.
ff -f lavfi -i "$(src 63x37 20 1)" -c:v mjpeg -q:v 3 -pix_fmt yuvj422p mjpeg_422_odd.avi
# H.264 that must be shown turned: a display matrix (the muxer takes the
# rotate tag only when the stream is copied).
ff -f lavfi -i "$(src 48x32 25 0.4)" -c:v libx264 -preset veryfast -pix_fmt yuv420p rot_plain.mp4
ff -i rot_plain.mp4 -c copy -metadata:s:v:0 rotate=90 h264_rot90.mp4
rm rot_plain.mp4

# H.264 whose times start at 1000 s (a recording that does not start at 0).
ff -f lavfi -i "$(src 128x96 25 4)" -c:v libx264 -preset veryfast -g 12 -bf 0 -pix_fmt yuv420p \
  -output_ts_offset 1000 h264_offset.mp4
# MPEG-4 with a single key frame: every seek decodes from the first frame.
ff -f lavfi -i "$(src 16x16 25 2)" -c:v mpeg4 -g 1000 mpeg4_onekey.avi

for f in h264_420.mp4 h264_422.mkv vp9_420_odd.webm mpeg4.avi mjpeg_422_odd.avi h264_rot90.mp4 h264_offset.mp4; do
  # -autorotate 0: the frames as stored; bicubic, as the frame copies convert.
  ff -autorotate 0 -i "$f" -fps_mode passthrough -sws_flags bicubic -f rawvideo -pix_fmt yuv420p "${f%.*}.yuv"
done

# An animated GIF (three frames), for the order of the frame-source factories.
ff -f lavfi -i "testsrc2=size=32x24:rate=10:duration=0.3" anim.gif

# A file with sound only.
ff -f lavfi -i "sine=frequency=440:duration=0.3" -c:a pcm_s16le audio_only.wav
