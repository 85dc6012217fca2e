#!/usr/bin/env bash
# Makes the 30-frame animation of the frames-atlas tests in OUTDIR with
# ImageMagick: atlas.gif (every frame with its own delay of 1 to 23
# hundredths and a disposal method cycling none, background, previous),
# atlas-N.rgba (raw R, G, B, A bytes of the logical screen ImageMagick
# composes after frame N) and atlas.delays (identify's %T of each frame, one
# a line). The first frame covers the screen and keeps method none, since
# ImageMagick shows the background colour where no frame ever painted.
# Usage: make_gif_atlas.sh OUTDIR    (exits 3 when ImageMagick is missing)
set -euo pipefail
out=$1
for tool in convert identify; do
  command -v "$tool" >/dev/null || { echo "make_gif_atlas: $tool missing" >&2; exit 3; }
done
mkdir -p "$out"
cd "$out"

convert -seed 11 -size 40x30 plasma:fractal -colors 64 base.gif
convert -size 11x9 xc:'#336699' -fill '#ffee00' -draw 'circle 5,4 5,1' -transparent '#336699' s1.gif
convert -seed 12 -size 9x7 plasma:fractal -colors 40 s2.gif

args=(-dispose none -delay 5 -page 40x30+0+0 base.gif)
methods=(none background previous)
for i in $(seq 1 29); do
  args+=(-dispose "${methods[$((i % 3))]}" -delay $((1 + (i * 7) % 23))
    -page "40x30+$(((i * 5) % 29))+$(((i * 3) % 21))" "s$((i % 2 + 1)).gif")
done
convert "${args[@]}" -loop 0 atlas.gif
convert atlas.gif -coalesce +adjoin "rgba:atlas-%d.rgba"
identify -format '%T\n' atlas.gif >atlas.delays
