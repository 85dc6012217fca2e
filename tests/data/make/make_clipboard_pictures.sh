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
# BMP files as other programs offer them, each with the R, G, B, A bytes
# ImageMagick decodes from it (NAME.bmp, NAME.rgba): 24 bits in the plain
# header and in the long one, palettes of 8 bits (run-length rows), 4 bits
# and 1 bit, 5-5-5 bit fields, and 32-bit bit fields with a varying alpha.
convert -size 30x20 xc: -seed 72 +noise Random -depth 8 PNG24:noise.png
convert noise.png -type truecolor bmp3:rgb24.bmp
convert noise.png -type truecolor bmp:v5rgb24.bmp
convert noise.png -colors 200 -type palette bmp3:rle8.bmp
convert noise.png -colors 16 -type palette bmp3:pal4.bmp
convert noise.png -monochrome bmp3:mono.bmp
convert noise.png -depth 5 -define bmp:subtype=RGB555 bmp:rgb555.bmp
convert noise.png -alpha set -channel A -fx 'i/w' +channel bmp:alpha32.bmp
for f in rgb24 v5rgb24 rle8 pal4 mono rgb555 alpha32; do convert "$f.bmp" -depth 8 rgba:"$f.rgba"; done
