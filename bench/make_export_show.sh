#!/usr/bin/env bash
# Makes the material of the export benchmark in OUTDIR (once; a finished set
# is kept): 20 photos 1920 x 1080 (JPEG q90: a plasma, noise and a label),
# a 70 s chord as a 192 kbit/s MP3, and two projects over them: each photo
# 2 s on its own with 1 s cross-fades between (59 s, 1770 frames at 30 fps),
#   crossfade.xyl   the photos as they are
#   zoom.xyl        the same, each photo zoomed about its middle from 1.0 to
#                   1/0.9 while it is visible (from its fade-in to the end of
#                   the next one's)
# and line.xyl: line.png, a 2-pixel black line on grey at columns 1500-1501
# (off the middle, so the zoom moves it), zoomed the same way over 90 frames,
# for the zoom's smoothness.
# Usage: make_export_show.sh OUTDIR [smoke]    (exits 3 when a tool is missing)
# With "smoke" it makes only what the short runs export: the first three photos,
# the chord, smoke.xyl and smoke_zoom.xyl (those three zoomed) (the photos are seeded, so they are the same bytes as
# those of the whole set); give such a set its own OUTDIR.
set -euo pipefail
out=$1
smoke=0
if [[ ${2:-} == smoke ]]; then smoke=1; fi
photos=20
if ((smoke)); then photos=3; fi
for tool in convert sox lame; do
  command -v "$tool" >/dev/null || { echo "make_export_show: $tool missing" >&2; exit 3; }
done
mkdir -p "$out"
cd "$out"
if ((smoke)); then
  [[ -f done && -f smoke.xyl && -f smoke_zoom.xyl ]] && exit 0
else
  [[ -f done && -f smoke.xyl && -f zoom.xyl && -f line.xyl ]] && exit 0
fi
for i in $(seq -f %02g 1 "$photos"); do
  convert -size 1920x1080 -seed "$i" plasma:fractal -attenuate 0.4 +noise Gaussian \
    -gravity center -pointsize 160 -fill white -annotate 0 "Photo $i" -quality 90 "photo$i.jpg"
done
# A chord of three tones, no dither: the same bytes on every run.
sox -D -n -r 44100 -c 2 -b 16 chord.wav synth 70 sine 261.63 sine 329.63 sine 392.00 vol 0.4
lame --quiet -b 192 chord.wav chord.mp3
rm chord.wav
if ((!smoke)); then
  convert -size 1920x1080 xc:gray50 -fill black -draw "rectangle 1500,0 1501,1079" line.png
fi

header() {  # SLIDES MUSIC(0|1): the show's main block and its times' head
  printf '[Main]\r\nMinorVersion=33\r\nopt_scr_width=1920\r\nopt_scr_height=1080\r\n'
  if (($2)); then
    printf 'object Music:Music\r\n  object Track1:TMusicTrack\r\n    object Item1:TMusicItem\r\n'
    printf '      FileName=%s/chord.mp3\r\n      StartTime=0\r\n      Duration=70000\r\n    end\r\n  end\r\n' "$PWD"
    printf '  object MusicOptions:TMusicOptions\r\n    IsRepeat=0\r\n  end\r\nend\r\n'
  fi
  printf '[Times]\r\nopt_slidescount=%d\r\n' "$1"
}

zoomed() {  # PICTURE VISIBLE_MS: an image object filling the screen, zoomed from 100 % to 100/0.9 %
  printf 'object A:Image\r\n  ImageName=%s\r\n' "$1"
  printf '  object KeyPoint1:KeyPoint\r\n    Time=0\r\n    Zoom=100\r\n  end\r\n'
  printf '  object KeyPoint2:KeyPoint\r\n    Time=%d\r\n    Zoom=111.111111\r\n  end\r\nend\r\n' "$2"
}

project() {  # NAME [SLIDES [ZOOM]]: the first SLIDES photos (all 20 by default), zoomed when ZOOM is 1
  local slides=${2:-20} zoom=${3:-0}
  {
    header "$slides" 1
    # Slide 1 alone 0 .. 2 s; slide k fades in over its first second and ends 3 s later.
    printf 'opt_synchpos1=2000\r\n'
    for k in $(seq 2 "$slides"); do printf 'opt_synchpos%d=%d\r\n' "$k" $((3000 * k - 1000)); done
    for k in $(seq 1 "$slides"); do
      local photo
      photo=$(printf '%s/photo%02d.jpg' "$PWD" "$k")
      printf '[Slide%d]\r\n' "$k"
      if ((zoom)); then
        # Visible from its start to the end of the next slide's fade-in: 3 s for the first
        # and the last, 4 s between.
        printf 'bstyle=0\r\nobject Slide:Root\r\n'
        zoomed "$photo" $(( (k == 1 || k == slides) ? 3000 : 4000 ))
        printf 'end\r\n'
      else
        printf 'bstyle=2\r\nbfn=%s\r\n' "$photo"
      fi
      if ((k > 1)); then printf 'object TheEffect:AnEffect\r\n  ref=dissolve\r\n  time=1000\r\nend\r\n'; fi
    done
  } > "$1"
}

project smoke.xyl 3
project smoke_zoom.xyl 3 1
if ((smoke)); then
  touch done
  exit 0
fi
project crossfade.xyl
project zoom.xyl 20 1
# The line alone for 3 s (90 frames), silent.
{
  header 1 0
  printf 'opt_synchpos1=3000\r\n[Slide1]\r\nbstyle=0\r\nobject Slide:Root\r\n'
  zoomed "$PWD/line.png" 3000
  printf 'end\r\n'
} > line.xyl
touch done
