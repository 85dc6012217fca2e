#!/usr/bin/env python3
"""The 0..255 HSL conversions and the bitmap shift, transcribed on their own
(numpy, the same operations in the same order in double precision).

Usage: hsl_reference.py COUNT OUTPUT
Colour i (0 <= i < COUNT) is (i * 2654435761) mod 2^24 read as 0xRRGGBB.
Writes 9 bytes per colour to OUTPUT: H, S, L of the colour; R, G, B converted
back from that H, S, L; R, G, B after the shift SHIFTS[(i // 1000) % 5]
(hue degrees, saturation and lightness percent). Lightness is (max + min) *
0.5, exact in single precision; rounding halves to even (numpy.rint).
"""
import sys

import numpy as np

SHIFTS = [(30, 0, -10), (-90, 20, 0), (360, -100, 0), (725, -30, 15), (-1000, 50, 120)]


def rgb_to_hsl(r, g, b):
    r, g, b = (v.astype(np.float64) for v in (r, g, b))
    hi, lo = np.maximum(np.maximum(r, g), b), np.minimum(np.minimum(r, g), b)
    l = (hi + lo) * 0.5
    grey = hi == lo
    d = np.where(grey, 1.0, hi - lo)
    with np.errstate(divide='ignore', invalid='ignore'):
        s = np.where(l < 128, d * 255 / (hi + lo), d * 255 / (511 - hi - lo))
    h = np.where(r == hi, (g - b) / d, np.where(g == hi, (b - r) / d + 2, (r - g) / d + 4))
    h = h * 42.5
    h = np.where(h < 0, h + 255, np.where(h > 255, h - 255, h))
    h = np.where(grey, 0.0, h)
    s = np.where(grey, 0.0, s)
    return np.rint(h).astype(np.int64), np.rint(s).astype(np.int64), np.rint(l).astype(np.int64)


def hue_to_rgb(t1, t2, hue):
    hue = np.where(hue > 255, hue - 255, np.where(hue < 0, hue + 255, hue))
    v = np.where(hue < 42.5, t1 + (t2 - t1) * hue / 42.5,
                 np.where(hue < 127.5, t2,
                          np.where(hue < 170, t1 + (t2 - t1) * (170 - hue) / 42.5, t1)))
    return np.rint(v * 255).astype(np.int64)


def hsl_to_rgb(h, s, l):
    hf, sf, lf = (v.astype(np.float64) for v in (h, s, l))
    t2 = np.where(lf >= 128, (lf + sf - lf * sf / 255) / 255, (255 + sf) * lf / 65025)
    t1 = lf * 2 / 255 - t2
    grey = s == 0
    return tuple(np.where(grey, l, c) for c in
                 (hue_to_rgb(t1, t2, hf + 85), hue_to_rgb(t1, t2, hf), hue_to_rgb(t1, t2, hf - 85)))


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def shift(r, g, b, hs, ss, ls):
    if hs == 0 and ss == 0 and ls == 0:
        return r, g, b
    dh = trunc_div(hs * 256, 360)
    dh = dh - 256 * trunc_div(dh, 256)
    ds, dl = trunc_div(ss * 256, 100), trunc_div(ls * 256, 100)
    h, s, l = rgb_to_hsl(r, g, b)
    h = h + dh
    h = np.where(h > 255, h - 256, np.where(h < 0, h + 256, h))
    s = np.clip(s + ds, 0, 255)
    l = np.clip(l + dl, 0, 255)
    return hsl_to_rgb(h, s, l)


def main():
    count, path = int(sys.argv[1]), sys.argv[2]
    i = np.arange(count, dtype=np.int64)
    c = (i * 2654435761) % (1 << 24)
    r, g, b = c >> 16, (c >> 8) & 255, c & 255
    h, s, l = rgb_to_hsl(r, g, b)
    back = hsl_to_rgb(h, s, l)
    shifted = [np.zeros(count, dtype=np.int64) for _ in range(3)]
    group = (i // 1000) % 5
    for k, triple in enumerate(SHIFTS):
        sel = group == k
        for dst, src in zip(shifted, shift(r[sel], g[sel], b[sel], *triple)):
            dst[sel] = src
    out = np.stack([h, s, l, *back, *shifted], axis=1)
    assert out.min() >= 0 and out.max() <= 255
    out.astype(np.uint8).tofile(path)


if __name__ == '__main__':
    main()
