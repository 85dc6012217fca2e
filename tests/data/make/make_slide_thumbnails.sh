#!/usr/bin/env bash
# Makes the thumbnail list view's pictures in OUTDIR with ImageMagick: 300
# PNG pictures thumb000.png .. thumb299.png of varied sizes and aspects
# (landscape, portrait, square, a few as wide as a thumbnail), each a
# gradient of its own colours with its number drawn on it, so that a crop of
# one item tells it from its neighbours.
# Usage: make_slide_thumbnails.sh OUTDIR    (exits 3 when convert is missing)
set -euo pipefail
out=$1
command -v convert >/dev/null || { echo "make_slide_thumbnails: convert missing" >&2; exit 3; }
mkdir -p "$out"
cd "$out"
sizes=(160x120 120x160 100x100 200x90 64x48 108x60 90x150 300x200 48x48 150x84)
for i in $(seq 0 299); do
  size=${sizes[$((i % ${#sizes[@]}))]}
  r=$(((i * 37) % 256)) g=$(((i * 91 + 40) % 256)) b=$(((i * 53 + 90) % 256))
  name=$(printf 'thumb%03d.png' "$i")
  convert -size "$size" "gradient:rgb($r,$g,$b)-rgb($b,$r,$g)" -fill "rgb($g,$b,$r)" \
    -draw "rectangle 2,2 $((i % 20 + 8)),$((i % 13 + 8))" -depth 8 PNG24:"$name"
done
