#!/usr/bin/env bash
# Makes the pictures of the show builder tests in OUTDIR:
#   adobe.jpg   an 8 x 8 JPEG carrying Debian's Adobe RGB (1998) profile
#   adobe.icc   that profile
#   tone.wav    2 s of a 440 Hz tone, 44100 Hz 16-bit stereo (the soundtrack)
# Usage: make_builder_pictures.sh OUTDIR    (exits 3 when a tool or the profile is missing)
set -euo pipefail
out=$1
profile=/usr/share/color/icc/colord/AdobeRGB1998.icc
for tool in convert sox; do
  command -v "$tool" >/dev/null || { echo "make_builder_pictures: $tool missing" >&2; exit 3; }
done
[ -f "$profile" ] || { echo "make_builder_pictures: $profile missing" >&2; exit 3; }
mkdir -p "$out"
cp "$profile" "$out/adobe.icc"
convert -size 8x8 xc:'#336699' -profile "$out/adobe.icc" "$out/adobe.jpg"
sox -D -n -r 44100 -c 2 -b 16 "$out/tone.wav" synth 2 sine 440 vol 0.5
