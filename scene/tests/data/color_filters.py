#!/usr/bin/env python3
"""The colour filters of object keyframes, transcribed on their own (numpy and
Python scalars, the same operations in the same precision and order).

Usage: color_filters.py OUTPUT
Prints one line per case: the filter block's name and its keys as key=value,
separated by blanks. Writes to OUTPUT, for each case in that order, the
identity grey ramp (256 x 16 pixels) and then the identity colour cube
(32 x 1024 pixels) after the filter, as blue, green, red, alpha bytes.
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hsl_reference import hsl_to_rgb, rgb_to_hsl  # noqa: E402

CASES = [
    ('BrightContrast', {}),
    ('BrightContrast', {'Bright': '0', 'Contrast': '14'}),
    ('BrightContrast', {'Bright': '37', 'Contrast': '-20'}),
    ('BrightContrast', {'Bright': '-100', 'Contrast': '100'}),
    ('BrightContrast', {'Bright': '250', 'Contrast': '-100'}),
    ('BrightContrast', {'Bright': '-12', 'Contrast': '99'}),
    ('Levels', {}),
    ('Levels', {'Min': '128', 'Max': '128'}),
    ('Levels', {'Min': '20', 'Med': '35', 'Max': '230'}),
    ('Levels', {'Min': '0', 'Med': '-100', 'Max': '255'}),
    ('Levels', {'Min': '40', 'Med': '100', 'Max': '90'}),
    ('Levels', {'Min': '200', 'Med': '10', 'Max': '50'}),
    ('Invert', {}),
    ('HSL', {'Hue': '180'}),
    ('HSL', {'Hue': '-180'}),
    ('HSL', {'Hue': '45', 'Saturation': '-30', 'Lightness': '12'}),
    ('HSL', {'Hue': '-999', 'Saturation': '100', 'Lightness': '-100'}),
    ('Colorization', {'Color': '#FF8000'}),
    ('Colorization', {'Color': '#3366CC', 'Amount': '33'}),
    ('Colorization', {'Color': 'none', 'Amount': '70'}),
    ('Colorisation2', {'Color': '#FF8000', 'Amount': '50'}),
    ('Colorisation2', {'Color': '10,200,255'}),
    ('Colorisation3', {'Color': '#FF8000', 'Amount': '50'}),
    ('Colorisation3', {'Color': '#80FFFF', 'Amount': '101'}),
]


def ramp():
    i = np.tile(np.arange(256, dtype=np.int64), 16)
    return i.copy(), i.copy(), i.copy()


def cube():
    n = np.arange(32, dtype=np.int64)
    v = 8 * n + n // 4
    row = np.repeat(np.arange(1024, dtype=np.int64), 32)
    col = np.tile(n, 1024)
    return v[row // 32], v[row % 32], v[col]  # blue, green, red


def integer(keys, name, default, low, high):
    text = keys.get(name)
    try:
        value = int(text) if text is not None else default
    except ValueError:
        value = default
    return min(max(value, low), high)


def f32(x):
    return np.float32(x)


def linear(k, d):
    def apply(c):
        v = c.astype(np.float32) * f32(k) + f32(d)
        return np.where(~(v > 0), 0, np.where(v >= 255, 255, np.trunc(np.nan_to_num(v)))).astype(np.int64)
    return lambda b, g, r: (apply(b), apply(g), apply(r))


def bright_contrast(keys):
    b = integer(keys, 'Bright', 0, -100, 100)
    c = integer(keys, 'Contrast', 0, -100, 100)
    x = (100 - c) * math.pi * 0.0025
    e = min(max(1 / math.tan(x), 0.0), 10000.0) if abs(x) > 0.001 else 10000.0
    return linear(f32(e), f32((b / 255.0 * e + (1 - e) * 0.5) * 255))


def levels(keys):
    lo = integer(keys, 'Min', 0, 0, 255)
    med = integer(keys, 'Med', 0, -100, 100)
    hi = integer(keys, 'Max', 255, 0, 255)
    scale = 1.0 if lo == hi else 1.0 / (hi - lo)
    gamma = min(max(10.0 if med == -100 else (100.0 - med) / (med + 100.0), 0.1), 10.0)
    table = []
    for c in range(256):
        x = min(max(max(0, c - lo) * scale, 0.0), 1.0)
        table.append(min(max(int(0 + 255 * math.pow(x, gamma)), 0), 255))
    table = np.array(table, dtype=np.int64)
    return lambda b, g, r: (table[b], table[g], table[r])


def colour(keys):
    text = keys.get('Color', '')
    if text.startswith('#') and len(text) == 7:
        v = int(text[1:], 16)
        return v & 255, (v >> 8) & 255, v >> 16  # blue, green, red
    parts = text.split(',')
    if len(parts) == 3 and all(p.isdigit() for p in parts):
        r, g, b = (int(p) % 256 for p in parts)
        return b, g, r
    return 0, 0, 0


def mix(keys):
    amount = f32(integer(keys, 'Amount', 100, 0, 100) * 0.01)
    return int(np.rint(float(amount) * 256))


def tdiv(a, b):
    return np.sign(a) * (np.abs(a) // b)


def colorization(keys):
    tint, m = colour(keys), mix(keys)

    def apply(b, g, r):
        lum = (13933 * r + 46871 * g + 7471 * b) >> 16
        return tuple(np.minimum(255, c + tdiv((((lum * t) >> 7) - c) * m, 256)) for c, t in zip((b, g, r), tint))
    return apply


def multiply(keys):
    tint, m = colour(keys), mix(keys)
    return lambda b, g, r: tuple(np.minimum(255, c + (((c * t) // 256 - c) * m) // 256)
                                 for c, t in zip((b, g, r), tint))


def double_multiply(keys):
    tint, m = colour(keys), mix(keys)
    return lambda b, g, r: tuple(np.minimum(255, c + tdiv((np.minimum(255, (c * t) >> 7) - c) * m, 256))
                                 for c, t in zip((b, g, r), tint))


def hsl(keys):
    dh = int(np.rint(integer(keys, 'Hue', 0, -180, 180) / 360.0 * 256))
    ds = int(np.rint(integer(keys, 'Saturation', 0, -100, 100) * 2.56))
    dl = int(np.rint(integer(keys, 'Lightness', 0, -100, 100) * 2.56))

    def apply(b, g, r):
        h, s, l = rgb_to_hsl(r, g, b)
        h = h + dh
        h = np.where(h > 255, h - 256, np.where(h < 0, h + 256, h))
        r, g, b = hsl_to_rgb(h, np.clip(s + ds, 0, 255), np.clip(l + dl, 0, 255))
        return b, g, r
    return apply


FILTERS = {'BrightContrast': bright_contrast, 'Levels': levels, 'Invert': lambda keys: linear(-1, 255),
           'HSL': hsl, 'Colorization': colorization, 'Colorisation2': multiply,
           'Colorisation3': double_multiply}


def main():
    with open(sys.argv[1], 'wb') as out:
        for name, keys in CASES:
            print(' '.join([name] + ['%s=%s' % kv for kv in keys.items()]))
            apply = FILTERS[name](keys)
            for table in (ramp(), cube()):
                b, g, r = apply(*table)
                pixels = np.stack([b, g, r, np.full_like(b, 255)], axis=1)
                assert pixels.min() >= 0 and pixels.max() <= 255
                out.write(pixels.astype(np.uint8).tobytes())


if __name__ == '__main__':
    main()
