#!/usr/bin/env python3
"""Slide backgrounds as drawn on a W x H view showing the slide 1:1,
computed on their own with numpy.

Usage:
  slide_background.py colour W H R G B
  slide_background.py gradient W H DIR R1 G1 B1 R2 G2 B2
      DIR "h": colour 1 at the left edge, colour 2 at the right; "v": top to
      bottom. The gradient spans the slide widened by 2 pixels on every side.
  slide_background.py tiles W H PW PH SIZE
      A PW x PH picture whose pixel (x, y) is (5x, 7y, 100), tiled as the
      slide's picture background of SIZE percent, centred on the slide.
Prints one line "R G B" per pixel, rows top first.
"""
import math
import sys

import numpy as np


def colour(w, h, rgb):
    img = np.zeros((h, w, 3))
    img[:, :] = rgb
    return img


def gradient(w, h, direction, c1, c2):
    c1, c2 = np.array(c1, float), np.array(c2, float)
    if direction == "h":
        t = (np.arange(w) + 0.5 + 2) / (w + 4)
        row = c1 + (c2 - c1) * t[:, None]
        return np.broadcast_to(row[None, :, :], (h, w, 3))
    t = (np.arange(h) + 0.5 + 2) / (h + 4)
    col = c1 + (c2 - c1) * t[:, None]
    return np.broadcast_to(col[:, None, :], (h, w, 3))


def tiles(w, h, pw, ph, size):
    if w / h >= pw / ph:
        dw = size / 100 * w
        dh = dw * ph / pw
    else:
        dh = size / 100 * h
        dw = dh * pw / ph
    ys, xs = np.mgrid[0:h, 0:w] + 0.5
    # Tiles are centred at the slide's centre plus whole tile steps.
    left = w / 2 - dw / 2
    top = h / 2 - dh / 2
    u = np.mod(xs - left, dw) * pw / dw
    v = np.mod(ys - top, dh) * ph / dh
    px = np.floor(u).astype(int)
    py = np.floor(v).astype(int)
    img = np.zeros((h, w, 3))
    img[:, :, 0] = 5 * px
    img[:, :, 1] = 7 * py
    img[:, :, 2] = 100
    return img


def main():
    mode, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    a = sys.argv[4:]
    if mode == "colour":
        img = colour(w, h, [float(x) for x in a[:3]])
    elif mode == "gradient":
        img = gradient(w, h, a[0], [float(x) for x in a[1:4]], [float(x) for x in a[4:7]])
    else:
        img = tiles(w, h, int(a[0]), int(a[1]), float(a[2]))
    out = []
    for y in range(h):
        for x in range(w):
            r, g, b = (int(math.floor(c + 0.5)) for c in img[y, x])
            out.append("%d %d %d" % (r, g, b))
    sys.stdout.write("\n".join(out) + "\n")


main()
