#!/usr/bin/env bash
# Makes the project of a player test in OUTDIR: two slides ($FIRST_MS and
# $SECOND_MS long, 3000 each by default), the
# first a 640 x 360 picture of a red-to-blue gradient over a green ramp
# (first.png), the second plain $SECOND_COLOR (yellow; second.png); [Main] gets the further
# arguments as its lines ("opt_scr_full=0" ...).
# $MUSIC, when set, is a sound file played as the soundtrack ($MUSIC_MS long).
# $ACTION, when set, is the click action of a button over slide $ACTION_SLIDE (1):
# a button without a theme, whose face is the picture the file access gives
# for a name it cannot load (the "Image not found" text, wider than high), a
# quarter of the slide's height in its middle, so that the left and right
# strips of the slide stay clear.
# Usage: make_player_show.sh OUTDIR NAME [MAINLINE ...]   (writes OUTDIR/NAME.xyl;
# exits 3 when ImageMagick is missing)
set -euo pipefail
out=$1
name=$2
shift 2
command -v convert >/dev/null || { echo "make_player_show: convert missing" >&2; exit 3; }
mkdir -p "$out"
[ -f "$out/first.png" ] || convert -size 640x360 gradient:red-blue \( -size 360x640 gradient:black-lime -rotate 90 \) \
  -compose screen -composite -depth 8 "PNG24:$out/first.png"
[ -f "$out/second.png" ] || convert -size 640x360 "xc:${SECOND_COLOR:-yellow}" -depth 8 "PNG24:$out/second.png"
{
  echo "[Main]"
  echo "MinorVersion=33"
  echo "globalversion=1"
  echo "ProjectFilePath=$out/$name.xyl"
  for line in "$@"; do echo "$line"; done
  if [ -n "${MUSIC:-}" ]; then
    echo "object Music:Music"
    echo "  object T:TMusicTrack"
    echo "    object M:TMusicItem"
    echo "      FileName=$MUSIC"
    echo "      Duration=${MUSIC_MS:-10000}"
    echo "    end"
    echo "  end"
    echo "end"
  fi
  for i in 1 2; do
    picture=$([ "$i" = 1 ] && echo first.png || echo second.png)
    echo "[Slide$i]"
    echo "object C:Root"
    echo "  object P:Image"
    echo "    ImageName=$out/$picture"
    echo "  end"
    if [ "$i" = "${ACTION_SLIDE:-1}" ] && [ -n "${ACTION:-}" ]; then
      echo "  object B:Button"
      echo "    Action=$ACTION"
      echo "    object KeyPoint1:KeyPoint"
      echo "      ScaleX=25"
      echo "      ScaleY=25"
      echo "    end"
      echo "  end"
    fi
    echo "end"
  done
  echo "[Times]"
  first=${FIRST_MS:-3000}
  echo "opt_synchpos1=$first"
  echo "opt_synchpos2=$((first + ${SECOND_MS:-3000}))"
  echo "opt_slidescount=2"
} > "$out/$name.xyl"
