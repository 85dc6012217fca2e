#!/usr/bin/env bash
# Makes a navigation-bar skin for the player's tests in OUTDIR/SCHEME.xy
# (NavBar.ini and its pictures): one grey cell holding four buttons,
# backward, pause, forward and print, each a plain dark colour of its own
# (dark red, green, blue and olive, in every state), which no picture of
# make_player_show.sh holds (each of its pixels has a channel above 127), so
# that a screenshot finds each button by its colour.
# Usage: make_player_bar.sh OUTDIR SCHEME   (exits 3 when ImageMagick is missing)
set -euo pipefail
out=$1/$2.xy
command -v convert >/dev/null || { echo "make_player_bar: convert missing" >&2; exit 3; }
mkdir -p "$out"
cd "$out"
convert -size 20x20 xc:'#808080' -depth 8 PNG32:cell.png
convert -size 40x40 xc:'#202020' -depth 8 PNG32:bg.png
names=(backward pause forward print)
colors=('#600000' '#006000' '#000060' '#606000')
args=(-size 160x120 xc:none)
for a in 0 1 2 3; do
  x=$((a * 40))
  args+=(-fill "${colors[$a]}" -draw "rectangle $x,0 $((x + 39)),39")
  args+=(-fill "${colors[$a]}" -draw "rectangle $x,40 $((x + 39)),79")
  args+=(-fill "${colors[$a]}" -draw "rectangle $x,80 $((x + 39)),119")
done
convert "${args[@]}" -depth 8 PNG32:buttons.png
cat >NavBar.ini <<'INI'
[Common]
RecommendedScale=8
ColsCount=1
RowsCount=1

[CellWithObjects]
Cell=1,1
LeftOffset=8
TopOffset=8
RightOffset=8
BottomOffset=8

[Cell(1:1)]
Bounds=0,0,20,20
flnm_Texture=cell.png

[Objects]
Count=4
INI
for a in 0 1 2 3; do
  printf '[Object%d]\nSpace=16\n' $((a + 1)) >>NavBar.ini
done
for a in 0 1 2 3; do
  x=$((a * 40))
  cat >>NavBar.ini <<INI

[Action-${names[$a]}]
ActionType=${names[$a]}
BtnTextureNormalBounds=$x,0,40,40
flnm_BtnTextureNormal=buttons.png
BtnTextureHoverBounds=$x,40,40,40
BtnTexturePressedBounds=$x,80,40,40
BtnTextureDisabledBounds=$x,0,40,40
BgTextureNormalBounds=0,0,40,40
flnm_BgTextureNormal=bg.png
BgTextureHoverBounds=0,0,40,40
BgTexturePressedBounds=0,0,40,40
BgTextureDisabledBounds=0,0,40,40
INI
done
