#!/usr/bin/env bash
# Makes the files of the show-icon tests in OUTDIR: a Windows program standing
# in for a player (windres and ld of mingw-w64) with two icon groups, a
# version block, a manifest, a named data resource and a dialog in two
# languages, as a stripped program (its resources the last thing in it) and
# as a library that keeps its symbol table after them; and the show's icon
# files (icotool): three images, and one whose last image is a PNG.
# Usage: make_player_pe.sh OUTDIR    (exits 3 when a tool is missing)
set -euo pipefail
out=$1
for tool in convert icotool x86_64-w64-mingw32-windres x86_64-w64-mingw32-ld cpp; do
  command -v "$tool" >/dev/null || { echo "make_player_pe: $tool missing" >&2; exit 3; }
done
mkdir -p "$out"
cd "$out"

for s in 16 32 48 64; do
  convert -size ${s}x${s} radial-gradient:'#20a0ffff'-'#ff300000' -seed $s -attenuate 0.3 +noise Uniform -depth 8 show$s.png
  convert -size ${s}x${s} gradient:'#00ff00ff'-'#0000ffff' -depth 8 player$s.png
done
icotool -c -o show.ico show16.png show32.png show48.png
icotool -c -o show_png.ico show16.png --raw=show64.png
icotool -c -o player.ico player16.png player32.png
icotool -c -o player2.ico player48.png

cat >manifest.xml <<'XML'
<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0"><assemblyIdentity name="player" version="1.0.0.0" type="win32"/></assembly>
XML
cat >player.rc <<'RC'
LANGUAGE 9, 1
MAINICON ICON "player.ico"
7 ICON "player2.ico"
1 VERSIONINFO
FILEVERSION 1,2,3,4
PRODUCTVERSION 1,2,3,4
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904B0"
    BEGIN
      VALUE "FileDescription", "Player\0"
      VALUE "FileVersion", "1.2.3.4\0"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1200
  END
END
1 24 "manifest.xml"
100 DIALOG 0, 0, 120, 40
STYLE 0x80C80000
CAPTION "Hello"
BEGIN
  LTEXT "Text", 1, 5, 5, 100, 10
END
NAMEDDATA RCDATA { "named data\0" }
LANGUAGE 7, 1
100 DIALOG 0, 0, 120, 40
STYLE 0x80C80000
CAPTION "Hallo"
BEGIN
  LTEXT "Das ist Text", 1, 5, 5, 100, 10
END
RC
x86_64-w64-mingw32-windres --preprocessor=cpp -i player.rc -o player.o
x86_64-w64-mingw32-ld -s -e 0 -o player.exe player.o
x86_64-w64-mingw32-ld -shared -e 0 -o player.dll player.o
