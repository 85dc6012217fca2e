#!/usr/bin/env bash
# Makes the navigation-bar skin of the engine's bar tests in OUTDIR: a 3 x 2
# cell grid and three buttons (home, backward, forward) with normal, hover,
# pressed and disabled images, drawn by ImageMagick as PNGs, the skin
# "skin.ini", the pictures' raw R, G, B, A bytes (NAME.rgba), and the
# reference renders of nav_skin_reference.py (ref_STATE.rgba, computed with
# numpy from the raw bytes).
# Usage: make_nav_skin.sh OUTDIR    (exits 3 when ImageMagick or numpy is missing)
set -euo pipefail
out=$1
here=$(cd "$(dirname "$0")" && pwd)
command -v convert >/dev/null || { echo "make_nav_skin: convert missing" >&2; exit 3; }
py=/usr/bin/python3
"$py" -c 'import numpy' 2>/dev/null || { echo "make_nav_skin: numpy missing" >&2; exit 3; }
mkdir -p "$out"
cd "$out"

# The cell texture: a gradient at 80 % opacity with a few lines for the tiling phase.
convert -size 60x40 gradient:'#c04020-#2060c0' -fill '#f0e020' -draw 'line 0,0 59,39' -draw 'line 5,0 5,39' \
  -alpha set -channel A -evaluate set 80% +channel PNG32:cells.png
# The buttons: one column per action, one row per state (normal, hover, pressed, disabled).
args=(-size 72x96 xc:none)
colors=('#e03030' '#30c040' '#3050e0')
states=('' '-modulate 130' '-modulate 70' '')
for a in 0 1 2; do
  for s in 0 1 2 3; do
    cx=$((a * 24 + 12)); cy=$((s * 24 + 12))
    args+=(-fill "${colors[$a]}" -stroke '#ffffff' -strokewidth 1 -draw "circle $cx,$cy $cx,$((cy - 9 + s))")
  done
done
convert "${args[@]}" PNG32:buttons_plain.png
# Hover rows brighter, pressed rows darker: one picture, the rows recoloured.
convert buttons_plain.png \( +clone -crop 72x24+0+24 +repage -modulate 140 \) -geometry +0+24 -composite \
  \( buttons_plain.png -crop 72x24+0+48 +repage -modulate 60 \) -geometry +0+48 -composite PNG32:buttons.png
rm buttons_plain.png
# The backgrounds of the four states, translucent rounded boxes.
convert -size 120x32 xc:none \
  -fill '#40404099' -draw 'roundrectangle 0,0 29,31 6,6' \
  -fill '#6080a0cc' -draw 'roundrectangle 30,0 59,31 6,6' \
  -fill '#a06040ee' -draw 'roundrectangle 60,0 89,31 6,6' \
  -fill '#80808066' -draw 'roundrectangle 90,0 119,31 6,6' PNG32:bgs.png
for f in cells buttons bgs; do convert "$f.png" -depth 8 "rgba:$f.rgba"; done

cat >skin.ini <<'INI'
[Common]
RecommendedScale=8
ColsCount=3
RowsCount=2

[CellWithObjects]
Cell=2,1
LeftOffset=10
TopOffset=4
RightOffset=6
BottomOffset=4

[Cell(1:1)]
Bounds=0,0,10,20
flnm_Texture=cells.png
[Cell(2:1)]
Bounds=10,0,20,20
flnm_Texture=cells.png
[Cell(3:1)]
Bounds=30,0,12,20
flnm_Texture=cells.png
[Cell(1:2)]
Bounds=0,20,10,8
flnm_Texture=cells.png
[Cell(2:2)]
Bounds=10,20,20,8
flnm_Texture=cells.png
[Cell(3:2)]
Bounds=30,20,12,8
flnm_Texture=cells.png

[Objects]
Count=3
[Object1]
Space=4
ShiftPressed=2
GrayDisabled=1
[Object2]
Space=4
GrayDisabled=1
[Object3]
Space=4
GrayDisabled=1
INI
for a in 0 1 2; do
  name=(home backward forward)
  cat >>skin.ini <<INI

[Action-${name[$a]}]
ActionType=${name[$a]}
BtnTextureNormalBounds=$((a * 24)),0,24,24
flnm_BtnTextureNormal=buttons.png
BtnTextureHoverBounds=$((a * 24)),24,24,24
BtnTexturePressedBounds=$((a * 24)),48,24,24
BtnTextureDisabledBounds=$((a * 24)),72,24,24
BgTextureNormalBounds=0,0,30,32
flnm_BgTextureNormal=bgs.png
BgTextureHoverBounds=30,0,30,32
BgTexturePressedBounds=60,0,30,32
BgTextureDisabledBounds=90,0,30,32
INI
done
"$py" "$here/nav_skin_reference.py" .
