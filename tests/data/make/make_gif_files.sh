#!/usr/bin/env bash
# Makes the GIF files of the GIF reader and frame-source tests in OUTDIR, with
# ImageMagick and gifsicle, and beside each animation NAME.gif the screen
# pictures ImageMagick composes of it (NAME-0.rgba, NAME-1.rgba, ...: raw
# R, G, B, A bytes of the logical screen, one file per frame).
# Usage: make_gif_files.sh OUTDIR    (exits 3 when a tool is missing)
set -euo pipefail
out=$1
for tool in convert gifsicle; do
  command -v "$tool" >/dev/null || { echo "make_gif_files: $tool missing" >&2; exit 3; }
done
mkdir -p "$out"
cd "$out"

# Sub-pictures: noisy gradients (many colours, so local tables differ), some
# with transparent holes.
convert -size 23x17 gradient:red-blue -swirl 90 -seed 3 -attenuate 0.5 +noise Uniform -colors 60 p0.gif
convert -size 13x11 gradient:yellow-green -seed 4 -attenuate 0.6 +noise Uniform -colors 30 p1.gif
convert -size 9x15 radial-gradient:'#ff00ffff'-'#00ffff00' -channel A -threshold 50% +channel -colors 20 p2.gif
convert -seed 5 -size 17x7 plasma:fractal -colors 120 p3.gif
convert -seed 6 -size 23x19 plasma:fractal -colors 90 p5.gif
convert -size 31x21 xc:'#336699' -fill '#ffee00' -draw 'circle 15,10 15,2' -transparent '#336699' p4.gif

# ImageMagick: every disposal method, offsets, transparency, a frame partly
# off the screen.
convert -dispose none -page 31x21+0+0 p4.gif -dispose none -page 31x21+2+3 p1.gif \
  -dispose background -page 31x21+10+4 p2.gif -dispose previous -page 31x21+5+5 p3.gif \
  -dispose none -page 31x21+1+1 p2.gif -dispose previous -page 31x21+20+12 p1.gif \
  -dispose background -page 31x21+3+2 p4.gif -dispose none -page 31x21+0+0 p2.gif -loop 0 im_disposal.gif
# ImageMagick: interlaced, local colour tables. Its -loop N stores N - 1 (the
# repeats after the first pass): 3 here, and 65534 for im_loop_max.
convert -page 23x17+0+0 p0.gif -page 23x17+4+2 p1.gif -page 23x17+1+1 p3.gif -page 23x17+6+0 p2.gif \
  -interlace GIF -loop 4 im_interlaced.gif
convert -dispose none -page 23x17+0+0 p0.gif -page 23x17+5+3 p1.gif -loop 65535 im_loop_max.gif

# gifsicle: positions, each disposal method, interlacing, a transparent index
# chosen by hand, local tables, loop counts (stored as given). The first frame
# covers the screen, since where no frame ever painted ImageMagick shows the
# background colour. Every frame gets a delay, so that gifsicle writes a
# control block for each: ImageMagick carries a disposal method over to a
# following frame that has none of its own, which the format does not do, and
# keeps a first frame of restore-to-previous where browsers and we clear it:
# first frames here keep method 0 or 1.
gifsicle --delay=7 --loopcount=0 --disposal=none --position 0,0 p5.gif \
  --disposal=background --position 3,2 --interlace p1.gif \
  --disposal=previous --position 8,4 p2.gif --no-interlace \
  --disposal=none --position 2,6 p3.gif \
  --disposal=asis --position 10,1 p1.gif -o gs_disposal.gif
gifsicle --delay=4 --loopcount=3 --disposal=none p5.gif --disposal=previous --position 4,4 p2.gif \
  --disposal=none --position 1,3 --transparent '#000000' p3.gif -o gs_loop3.gif
gifsicle --delay=3 --loopcount=65535 --interlace p0.gif --position 6,6 p1.gif -o gs_loop65535.gif
# A still picture, without a looping block.
cp p0.gif still.gif

for gif in im_disposal im_interlaced im_loop_max gs_disposal gs_loop3 gs_loop65535 still; do
  convert "$gif.gif" -coalesce +adjoin "rgba:$gif-%d.rgba"
  identify -format '%n %W %H\n' "$gif.gif" | head -n 1 >"$gif.info"
done
