#!/usr/bin/env python3
"""A box's fill over black, computed with numpy.

Usage: box_fill.py WIDTH HEIGHT MODE ARGB1 ARGB2
MODE is the box's fill mode (0 Solid, 1 HGradient, 2 VGradient, 3 TLBRGradient,
4 TRBLGradient); ARGB1 and ARGB2 are hexadecimal colours with their alpha.
Each colour's red, green, blue and alpha are interpolated linearly between
the corners, sampled at pixel centres, and the colour is laid over black with
its alpha once. Prints the RGB bytes of the WIDTH x HEIGHT box, row after row.
"""
import sys

import numpy as np

w, h, mode = (int(v) for v in sys.argv[1:4])
c1, c2 = (int(v, 16) for v in sys.argv[4:6])


def channels(c):
    return np.array([(c >> 16) & 255, (c >> 8) & 255, c & 255, (c >> 24) & 255], dtype=np.float64)


u = ((np.arange(w) + 0.5) / w)[np.newaxis, :].repeat(h, axis=0)
v = ((np.arange(h) + 0.5) / h)[:, np.newaxis].repeat(w, axis=1)
t = {0: np.zeros((h, w)), 1: u, 2: v, 3: (u + v) / 2, 4: (1 - u + v) / 2}[mode]
a, b = channels(c1), channels(c2 if mode else c1)
colour = a[np.newaxis, np.newaxis, :] + (b - a)[np.newaxis, np.newaxis, :] * t[:, :, np.newaxis]
rgb = colour[:, :, :3] * colour[:, :, 3:4] / 255
sys.stdout.buffer.write(np.clip(np.rint(rgb), 0, 255).astype(np.uint8).tobytes())
