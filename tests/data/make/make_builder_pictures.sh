#!/usr/bin/env bash
# Makes the pictures of the show builder tests in OUTDIR:
#   adobe.jpg   an 8 x 8 JPEG carrying Debian's Adobe RGB (1998) profile
#   adobe.icc   that profile
# Usage: make_builder_pictures.sh OUTDIR    (exits 3 when a tool or the profile is missing)
set -euo pipefail
out=$1
profile=/usr/share/color/icc/colord/AdobeRGB1998.icc
command -v convert >/dev/null || { echo "make_builder_pictures: convert missing" >&2; exit 3; }
[ -f "$profile" ] || { echo "make_builder_pictures: $profile missing" >&2; exit 3; }
mkdir -p "$out"
cp "$profile" "$out/adobe.icc"
convert -size 8x8 xc:'#336699' -profile "$out/adobe.icc" "$out/adobe.jpg"
