#!/usr/bin/env bash
# Makes the sounds of the export audio tests in OUTDIR:
#   tone44.wav      2 s of two tones (1000 Hz left, 440 Hz right), 44100 Hz stereo 16-bit
#   tone44_48.raw   sox's "rate -v" of it to 48000 Hz (raw signed 16-bit stereo)
#   first1030_48.raw, first1_48.raw   the same of its first 1030 frames and of its first frame
#   a.wav, b.wav    1 s tones at 0.6 of full scale each (their sum clips), 44100 Hz stereo
#   short.wav       15 ms of a tone
#   m.mp3           2 s of two tones encoded by lame (a whole file, 192 kbit/s)
#   m_mpg123.wav    mpg123's decode of m.mp3
# Usage: make_mixer_sounds.sh OUTDIR    (exits 3 when a tool is missing)
set -euo pipefail
out=$1
for tool in sox lame mpg123; do
  command -v "$tool" >/dev/null || { echo "make_mixer_sounds: $tool missing" >&2; exit 3; }
done
mkdir -p "$out"
cd "$out"
raw="-t raw -e signed -b 16"
# No dither: the files are the same on every run.
synth() { sox -D -n -r 44100 -c 2 -b 16 "$1" synth "$2" sine "$3" sine "$4" vol "$5"; }

synth tone44.wav 2 1000 440 0.5
sox -D tone44.wav $raw -r 48000 tone44_48.raw rate -v
sox -D tone44.wav $raw first1030.raw trim 0 1030s
sox -D -r 44100 -c 2 $raw first1030.raw $raw -r 48000 first1030_48.raw rate -v
sox -D tone44.wav $raw first1.raw trim 0 1s
sox -D -r 44100 -c 2 $raw first1.raw $raw -r 48000 first1_48.raw rate -v
rm first1030.raw first1.raw

synth a.wav 1 440 660 0.6
synth b.wav 1 550 330 0.6
synth short.wav 0.015 800 800 0.5

synth m.wav 2 500 700 0.5
lame --quiet -b 192 m.wav m.mp3
mpg123 -q -w m_mpg123.wav m.mp3
rm m.wav
