#!/usr/bin/env bash
# Makes the picture files of the raster file-reader tests in OUTDIR:
#   BMPs of every kind (ImageMagick; the run-length 4-bit and top-down ones by
#   make_bmp_variants.py from ImageMagick files), icon and cursor files
#   (ImageMagick, icotool), a library with icon groups (windres and ld of
#   mingw-w64), and pictures for the size probes (ImageMagick).
# Usage: make_picture_files.sh OUTDIR    (exits 3 when a tool is missing)
set -euo pipefail
out=$1
here=$(cd "$(dirname "$0")" && pwd)
for tool in ffmpeg convert identify icotool wrestool x86_64-w64-mingw32-windres x86_64-w64-mingw32-ld cpp python3; do
  command -v "$tool" >/dev/null || { echo "make_picture_files: $tool missing" >&2; exit 3; }
done
mkdir -p "$out"
cd "$out"

# Source pictures: odd widths so that every row is padded.
convert -size 37x19 gradient:red-blue -swirl 90 -seed 7 -attenuate 0.4 +noise Uniform src24.png
convert -size 37x19 gradient:'#ff000080'-'#00ff00ff' -swirl 60 -channel RGBA -seed 5 +noise Uniform src32.png
convert src24.png -colors 2 -type Palette -compress None BMP3:bmp_1bit.bmp
convert src24.png -colors 16 -type Palette -compress None BMP3:bmp_4bit.bmp
convert src24.png -colors 200 -type Palette -compress None BMP3:bmp_8bit.bmp
convert src24.png -colors 200 -type Palette -compress RLE BMP3:bmp_rle8.bmp
convert src24.png -define bmp:subtype=RGB565 BMP:bmp_565.bmp
convert src24.png -define bmp:subtype=RGB555 BMP:bmp_555.bmp
convert src24.png -type TrueColor BMP3:bmp_24bit.bmp
convert src32.png -type TrueColorAlpha BMP:bmp_32bit.bmp
# 16-bit rows without bit fields (the 5-5-5 layout), as ffmpeg writes them.
ffmpeg -nostdin -loglevel error -y -i src24.png -pix_fmt rgb555le bmp_555rgb.bmp
python3 "$here/make_bmp_variants.py" bmp_4bit.bmp bmp_rle4.bmp rle4
python3 "$here/make_bmp_variants.py" bmp_24bit.bmp bmp_topdown24.bmp topdown
python3 "$here/make_bmp_variants.py" bmp_8bit.bmp bmp_topdown8.bmp topdown

# Icons: 16, 32 and 48 pixels at 8 and 32 bits, a 256-pixel PNG entry, a cursor.
for s in 16 32 48 256; do
  convert -size ${s}x${s} radial-gradient:'#ffcc00ff'-'#0033ff00' -seed $s -attenuate 0.3 +noise Uniform -depth 8 icon$s.png
done
convert icon16.png -background white -alpha remove -alpha off -colors 16 icon16p.png
convert icon32.png -background white -alpha remove -alpha off -colors 200 icon32p.png
icotool -c -o ico_icotool.ico icon16.png icon32.png icon48.png
icotool -c -o ico_depths.ico -b 8 icon32p.png -b 32 icon32.png -b 4 icon16p.png -b 24 icon32p.png
icotool -c -o ico_png256.ico icon16.png --raw=icon256.png
icotool -c --cursor -X 3 -Y 5 -o cur_icotool.cur icon32.png
convert icon48.png -define icon:auto-resize=48,32,16 ico_magick.ico

# A library with three icon groups: named, numbered and the main icon.
cat >icons.rc <<EOF
MAINICON ICON "ico_icotool.ico"
2 ICON "ico_depths.ico"
OTHER ICON "ico_png256.ico"
EOF
x86_64-w64-mingw32-windres --preprocessor=cpp -i icons.rc -o icons.o
x86_64-w64-mingw32-ld -shared -e 0 -o icons.dll icons.o
x86_64-w64-mingw32-ld -e 0 -o icons.exe icons.o

# Size probes.
python3 "$here/make_bmp_variants.py" - png_wide.png widepng
convert src24.png png_small.png
convert src24.png -colors 256 gif_256.gif
convert src24.png -colors 4 -set comment 'a,comma;inside' gif_comment.gif
convert -delay 10 src24.png src32.png -loop 0 gif_anim.gif
convert src24.png BMP2:bmp_core.bmp
cp png_small.png png_named.gif
