#!/usr/bin/env python3
"""The mix of timed WAV tracks as the track mixer defines it, computed apart
from it (plain Python, no arrays): each track starts at the frame of its start
time with a 10 ms linear fade-in, begins a 10 ms linear fade-out at the first
frame whose time, rounded to the ms, lies 10 ms or less before its end, and the
tracks' sum is clipped to 16 bits. Gains are single-precision, as the mixer
keeps them.

Usage: mix_reference.py RATE FRAMES OUT.raw FILE:START:OFFSET:DURATION ...
(times in ms; a missing file is a silent track). Writes raw signed 16-bit
stereo little-endian.
"""
import os
import struct
import sys
import wave
from fractions import Fraction


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def read_wav(path):
    with wave.open(path, "rb") as w:
        assert w.getnchannels() == 2 and w.getsampwidth() == 2
        data = w.readframes(w.getnframes())
    return struct.unpack("<%dh" % (len(data) // 2), data)


def round_even(q):
    """q: a Fraction; halves go to the even neighbour (Python's round)."""
    return round(q)


def mix_track(mix, rate, frames, path, start, offset, duration):
    if not os.path.exists(path):
        return
    samples = read_wav(path)
    end = start + duration
    first = round_even(Fraction(rate * start, 1000))
    skip = (rate * 4 * offset // 1000) // 4  # the decoder's position, in frames
    fade_len = rate * 10 // 1000
    step = f32(1.0 / fade_len)
    gain, fading_in, fading_out = 0.0, True, False
    for i in range(frames - first):
        f = first + i
        if not fading_out and round_even(Fraction(f * 1000, rate)) + 10 >= end:
            fading_in, fading_out = False, True
        for c in range(2):
            k = 2 * (skip + i) + c
            s = samples[k] if k < len(samples) else 0
            mix[2 * f + c] += round(f32(s * gain)) if (fading_in or fading_out) else s
        if fading_in:
            gain = f32(gain + step)
            if gain >= 1:
                gain, fading_in = 1.0, False
        elif fading_out:
            gain = f32(gain - step)
            if gain <= 0:
                return


def main():
    rate, frames, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    mix = [0] * (2 * frames)
    for track in sys.argv[4:]:
        path, start, offset, duration = track.rsplit(":", 3)
        mix_track(mix, rate, frames, path, int(start), int(offset), int(duration))
    clipped = [max(-32768, min(32767, v)) for v in mix]
    with open(out, "wb") as f:
        f.write(struct.pack("<%dh" % len(clipped), *clipped))


if __name__ == "__main__":
    main()
