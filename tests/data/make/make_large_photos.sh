#!/usr/bin/env bash
# Makes 24 distinct 6000 x 4000 JPEG photos in OUTDIR, photo0.jpg .. photo23.jpg, each a
# vertical gradient between two colours of its own (flat, so a photo is about 150 kB).
# Usage: make_large_photos.sh OUTDIR    (exits 3 when ImageMagick is missing)
set -euo pipefail
out=$1
command -v convert >/dev/null || { echo "make_large_photos: convert missing" >&2; exit 3; }
mkdir -p "$out"
for i in $(seq 0 23); do
  top=$(printf '#%02x%02x%02x' $((i * 10)) $((200 - i * 5)) $((40 + i * 7)))
  bottom=$(printf '#%02x%02x%02x' $((255 - i * 9)) $((30 + i * 8)) $((180 - i * 6)))
  convert -size 6000x4000 "gradient:$top-$bottom" -quality 70 "$out/photo$i.jpg"
done
