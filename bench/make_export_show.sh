#!/usr/bin/env bash
# Makes the material of the export benchmark in OUTDIR (once; a finished set
# is kept): 20 photos 1920 x 1080 (JPEG q90: a plasma, noise and a label),
# a 70 s chord as a 192 kbit/s MP3, and two projects over them: each photo
# 2 s on its own with 1 s cross-fades between (59 s, 1770 frames at 30 fps),
#   crossfade.xyl   the photos as they are
#   zoom.xyl        each photo zoomed from 1.0 to 1/0.9 while visible (when
#                   the project format of this tree can say so: see below)
# and line.png: a 2-pixel black line on grey for the zoom's smoothness.
# Usage: make_export_show.sh OUTDIR    (exits 3 when a tool is missing)
set -euo pipefail
out=$1
for tool in convert sox lame; do
  command -v "$tool" >/dev/null || { echo "make_export_show: $tool missing" >&2; exit 3; }
done
mkdir -p "$out"
cd "$out"
[[ -f done ]] && exit 0
for i in $(seq -w 1 20); do
  convert -size 1920x1080 -seed "$i" plasma:fractal -attenuate 0.4 +noise Gaussian \
    -gravity center -pointsize 160 -fill white -annotate 0 "Photo $i" -quality 90 "photo$i.jpg"
done
# A chord of three tones, no dither: the same bytes on every run.
sox -D -n -r 44100 -c 2 -b 16 chord.wav synth 70 sine 261.63 sine 329.63 sine 392.00 vol 0.4
lame --quiet -b 192 chord.wav chord.mp3
rm chord.wav
convert -size 1920x1080 xc:gray50 -fill black -draw "rectangle 959,0 960,1079" line.png

project() {  # NAME
  {
    printf '[Main]\r\nMinorVersion=33\r\nopt_scr_width=1920\r\nopt_scr_height=1080\r\n'
    printf 'object Music:Music\r\n  object Track1:TMusicTrack\r\n    object Item1:TMusicItem\r\n'
    printf '      FileName=%s/chord.mp3\r\n      StartTime=0\r\n      Duration=70000\r\n    end\r\n  end\r\n' "$PWD"
    printf '  object MusicOptions:TMusicOptions\r\n    IsRepeat=0\r\n  end\r\nend\r\n'
    printf '[Times]\r\nopt_slidescount=20\r\n'
    # Slide 1 alone 0 .. 2 s; slide k fades in over its first second and ends 3 s later.
    printf 'opt_synchpos1=2000\r\n'
    for k in $(seq 2 20); do printf 'opt_synchpos%d=%d\r\n' "$k" $((3000 * k - 1000)); done
    for k in $(seq 1 20); do
      printf '[Slide%d]\r\nbstyle=2\r\nbfn=%s/photo%02d.jpg\r\n' "$k" "$PWD" "$k"
      if ((k > 1)); then printf 'object TheEffect:AnEffect\r\n  ref=dissolve\r\n  time=1000\r\nend\r\n'; fi
    done
  } > "$1"
}
project crossfade.xyl
touch done
