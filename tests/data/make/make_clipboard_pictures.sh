#!/usr/bin/env bash
# Makes the clipboard tests' pictures in OUTDIR with ImageMagick: a small PNG
# with an alpha gradient (picture.png) and the pixels ImageMagick decodes from
# it as R, G, B, A bytes, rows top first (picture.rgba).
# Usage: make_clipboard_pictures.sh OUTDIR    (exits 3 when convert is missing)
set -euo pipefail
out=$1
command -v convert >/dev/null || { echo "make_clipboard_pictures: convert missing" >&2; exit 3; }
mkdir -p "$out"
cd "$out"
convert -size 9x6 gradient:'rgba(255,0,0,0.25)-rgba(0,64,255,1)' -fill 'rgba(0,255,0,0.5)' -draw 'point 2,3' \
  PNG32:picture.png
convert picture.png -depth 8 rgba:picture.rgba
