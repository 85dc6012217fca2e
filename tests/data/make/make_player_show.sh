#!/usr/bin/env bash
# Makes the project of a player test in OUTDIR: two slides ($FIRST_MS, default
# 3000, and 3000 ms more), the
# first a 640 x 360 picture of a red-to-blue gradient over a green ramp
# (first.png), the second plain yellow (second.png); [Main] gets the further
# arguments as its lines ("opt_scr_full=0" ...).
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
[ -f "$out/second.png" ] || convert -size 640x360 xc:yellow -depth 8 "PNG24:$out/second.png"
{
  echo "[Main]"
  echo "MinorVersion=33"
  echo "globalversion=1"
  echo "ProjectFilePath=$out/$name.xyl"
  for line in "$@"; do echo "$line"; done
  for i in 1 2; do
    picture=$([ "$i" = 1 ] && echo first.png || echo second.png)
    echo "[Slide$i]"
    echo "object C:Root"
    echo "  object P:Image"
    echo "    ImageName=$out/$picture"
    echo "  end"
    echo "end"
  done
  echo "[Times]"
  first=${FIRST_MS:-3000}
  echo "opt_synchpos1=$first"
  echo "opt_synchpos2=$((first + 3000))"
  echo "opt_slidescount=2"
} > "$out/$name.xyl"
