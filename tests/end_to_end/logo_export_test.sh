#!/usr/bin/env bash
# logo_export_test.sh BIN WORK: the show's logo in an exported video, with the built programs of BIN
# (xylvideoparams, Xylomar -encoder) and scratch files under WORK.
#
# A project of one still slide (a photo-like picture) with a logo (a coloured pattern, not a flat
# colour), 1280 x 960, exported at 640 x 360 once per logo placement; the video output fills the
# frame by default ("Fill the frame"): the 4:3 picture covers the 16:9 frame and overhangs it above
# and below, the logo in it where the player puts it in the show's picture. The logo's rectangle in
# the frame is worked out here from the placement rule alone, not by our code:
#   height := round(show height x "opt_logo_size" / 100), width := round(picture width x height /
#   picture height); the anchors of "opt_logo_pos" with the margin m = "opt_logo_offset" (container
#   point lo = m - 100 or hi = 100 - m or 0 on each axis, item point -100, 0 or 100); left :=
#   round(show width x (cx / 100 + 1) / 2) - round((ix + 100) x width / 200), top likewise; then the
#   show's rectangle covering the frame, its aspect kept and centred.
# ffmpeg takes a frame of the still stretch, ImageMagick crops that rectangle and compares it with
# the logo file resized to its size: normalised RMSE within 0.05.
set -uo pipefail
bin=$1 work=$2
export SDL_AUDIODRIVER=dummy LC_ALL=C.UTF-8
tolerance=0.05
show_w=1280 show_h=960 frame_w=640 frame_h=360

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work" && mkdir -p "$work" || fail "no work folder $work"
work=$(cd "$work" && pwd)

# The slide's picture: smoothed noise under a gradient; the logo: a gradient with two blocks of other
# colours, 200 x 150, so that a misplaced, missing or distorted logo cannot match.
convert -size 1280x960 -seed 7 plasma:fractal -blur 0x3 -quality 92 -strip "$work/photo.jpg" || fail "the photo"
convert -size 200x150 gradient:gold-navy -fill crimson -draw "rectangle 0,0 99,74" \
  -fill seagreen -draw "rectangle 100,75 199,149" -strip "$work/logo.png" || fail "the logo"
read -r logo_w logo_h < <(identify -format '%w %h\n' "$work/logo.png")

write_project() {  # write_project FILE POS OFFSET SIZE
  cat >"$1" <<EOF
[Main]
filetype=Project file of Xylomar
globalversion=1
minorversion=33
type=save
projectname=Logo show
opt_scr_width=$show_w
opt_scr_height=$show_h
opt_logo=1
opt_logo_fn=$work/logo.png
opt_logo_pos=$2
opt_logo_offset=$3
opt_logo_size=$4
opt_logo_opacity=100

[Times]
opt_slidescount=1
opt_synchpos1=2000

[Slide1]
SlideID=1
object Container:Root
  object Photo:Image
    GUID={5A4D504C-0000-4000-8000-000000000001}
    ImageName=$work/photo.jpg
    object KeyPoint1:KeyPoint
      Time=0
      Position=0,0
      ScaleX=100
      ScaleY=100
    end
  end
end
EOF
}

expected_rect() {  # expected_rect POS OFFSET SIZE: "WxH+X+Y" of the logo in the frame
  awk -v pos="$1" -v m="$2" -v size="$3" -v lw="$logo_w" -v lh="$logo_h" -v sw="$show_w" -v sh="$show_h" \
      -v fw="$frame_w" -v fh="$frame_h" '
    function round(x) { return x < 0 ? -int(-x + 0.5) : int(x + 0.5) }
    BEGIN {
      # "opt_logo_pos" 0..8: left, top, right, bottom, centre, left-top, right-top, right-bottom,
      # left-bottom; as (horizontal, vertical) sides: -1 the left or top edge, 1 the right or bottom.
      split("-1 0 1 0 0 -1 1 1 -1", hx, " "); split("0 -1 0 1 0 -1 -1 1 1", hy, " ")
      if (pos < 0 || pos > 8) pos = 4
      sx = hx[pos + 1]; sy = hy[pos + 1]
      cx = sx < 0 ? m - 100 : sx > 0 ? 100 - m : 0; ix = sx * 100
      cy = sy < 0 ? m - 100 : sy > 0 ? 100 - m : 0; iy = sy * 100
      h = round(sh * size / 100); w = round(lw * h / lh)
      left = round(sw * (cx / 100 + 1) * 0.5) - round((ix + 100) * w / 200)
      top = round(sh * (cy / 100 + 1) * 0.5) - round((iy + 100) * h / 200)
      # The show covering the frame, centred.
      k = fw / sw > fh / sh ? fw / sw : fh / sh
      ox = (fw - sw * k) / 2; oy = (fh - sh * k) / 2
      printf "%dx%d+%d+%d\n", round(w * k), round(h * k), round(ox + left * k), round(oy + top * k)
    }'
}

# Placements whose logo lies inside the frame (a corner one would overhang it with the picture):
# right with a margin of 10, top with 40, left with 20.
for case in "2 10 25" "1 40 25" "0 20 25"; do
  read -r pos offset size <<<"$case"
  name=logo$pos
  write_project "$work/$name.xyl" "$pos" "$offset" "$size"
  params=$("$bin/xylvideoparams" "$work/$name.xyl" "$work/$name.mp4") || fail "xylvideoparams"
  env -u DISPLAY "$bin/Xylomar" -encoder "$params" </dev/null 2>"$work/$name.log" ||
    fail "export of $name: $(tr '\r' '\n' <"$work/$name.log" | tail -5)"
  ffmpeg -nostdin -v error -y -ss 1.0 -i "$work/$name.mp4" -frames:v 1 "$work/$name.png" || fail "ffmpeg"
  [[ "$(identify -format '%wx%h' "$work/$name.png")" == "${frame_w}x${frame_h}" ]] || fail "frame size"
  rect=$(expected_rect "$pos" "$offset" "$size")
  size_only=${rect%%+*}
  convert "$work/$name.png" -crop "$rect" +repage "$work/$name.crop.png" || fail "crop $rect"
  convert "$work/logo.png" -resize "$size_only!" "$work/$name.ref.png" || fail "resize to $size_only"
  d=$(compare -metric RMSE "$work/$name.crop.png" "$work/$name.ref.png" null: 2>&1 | sed -E 's/.*\((.*)\).*/\1/')
  echo "logo position $pos, margin $offset, size $size %: rectangle $rect, RMSE $d (tolerance $tolerance)"
  awk -v a="$d" -v b="$tolerance" 'BEGIN{exit !(a ~ /^[0-9]+(\.[0-9]+)?(e-?[0-9]+)?$/ && a + 0 <= b + 0)}' ||
    fail "the logo is not in the exported frame where the player draws it ($rect: RMSE $d)"
done
exit 0
