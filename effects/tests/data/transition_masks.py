#!/usr/bin/python3
"""The middle frame of a transition checked against references made apart.

Arguments: W H out.rgb in.rgb mid.rgb KIND [parameters...]: three frames of
raw RGB, the outgoing slide, the incoming one and the frame drawn halfway.
KIND:
  xfade NAME          ffmpeg's xfade filter (transition NAME) halfway through
                      the two slides; every pixel within 2
  wipe NAME SHAPE ... xfade's wipe NAME outside the soft band of SHAPE (as
                      for mask)
  mask SHAPE ...      the band geometry (numpy): pixels well inside the
                      band's opaque part show the incoming slide, pixels
                      well outside it the outgoing one, within 2 (the soft
                      band itself is left out). SHAPE circle|rhomb|square
                      CX CY SW REVERSE, hlines|vlines CX CY SW REVERSE,
                      diag MODE FLIP SW REVERSE
  cover DIRECTION     the incoming slide moved in over the outgoing one
  over DX DY          the outgoing slide moved by (DX, DY) pixels over the
                      incoming one, both placed whole (a custom transition's
                      two buffer images); every pixel within 2
  mosaic COLS ROWS SPREAD SEED
                      each cell mixed by its delay (the generator
                      x := 1664525 x + 1013904223 recomputed here)
Prints "ok" or the worst pixel.
"""
import os
import subprocess
import sys
import tempfile

import numpy as np

HALF = 0.5
# Pixels left out on each side of a band edge: the pixel grid's own 0.5 and a
# little for rounding.
MARGIN = 0.75
# Mask vertices on the left and top edges are drawn 2 pixels further out.
# That leaves edges parallel to the axes where they are, but turns a slanted
# edge about its other end: a shift of 2 pixels at the view's edge that
# falls off linearly, so at most 2 x (w - x) / (w + 2) or 2 x (h - y) / (h + 2)
# pixels at (x, y); never more than 2.5 in all.
WIDENING = 2.0
MOST = 2.5


def frames():
    w, h = int(sys.argv[1]), int(sys.argv[2])
    read = lambda p: np.fromfile(p, dtype=np.uint8).reshape(h, w, 3).astype(np.int32)
    return w, h, read(sys.argv[3]), read(sys.argv[4]), read(sys.argv[5])


def report(mid, want, where):
    diff = np.abs(mid - want).max(axis=2)
    diff[~where] = 0
    worst = int(diff.max())
    if worst <= 2 and where.sum() > 0:
        print("ok")
    else:
        y, x = np.unravel_index(int(diff.argmax()), diff.shape)
        print("worst %d at %d,%d (checked %d)" % (worst, x, y, int(where.sum())))


def xfade_frame(w, h, a, b, name):
    with tempfile.TemporaryDirectory() as d:
        for n, f in (("a", a), ("b", b)):
            with open(os.path.join(d, n + ".ppm"), "wb") as o:
                o.write(b"P6\n%d %d\n255\n" % (w, h) + f.astype(np.uint8).tobytes())
        out = os.path.join(d, "x.rgb")
        # 10 frames a second, the fade from 0.5 s for 1 s: frame 10 lies halfway.
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-loop", "1", "-framerate", "10", "-t", "3", "-i",
                        os.path.join(d, "a.ppm"), "-loop", "1", "-framerate", "10", "-t", "3", "-i",
                        os.path.join(d, "b.ppm"), "-filter_complex",
                        "[0:v][1:v]xfade=transition=%s:duration=1:offset=0.5,select=eq(n\\,10)" % name,
                        "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", out], check=True)
        return np.fromfile(out, dtype=np.uint8).reshape(h, w, 3).astype(np.int32)


def band(w, h, a, b, shape, args):
    """The band's picture and where it is checked (outside the soft band)."""
    xs, ys = np.meshgrid(np.arange(w) + 0.5, np.arange(h) + 0.5)
    margin = MARGIN
    if shape not in ("hlines", "vlines"):
        margin = np.minimum(MARGIN + WIDENING * np.maximum((w - xs) / (w + 2), (h - ys) / (h + 2)), MOST)
    if shape == "diag":
        mode, flip, sw, reverse = int(args[0]), int(args[1]), float(args[2]), int(args[3])
        top = {0: 0, 1: (w + h) // 2, 2: w + h}[mode]
        bottom = top - h
        extent = (top if mode == 1 else w + h) + sw
        if flip:
            top, bottom = bottom, top
        line = top + (bottom - top) * ys / h
        d = {0: xs - line, 2: line - xs, 1: np.abs(xs - line)}[mode]
        d = np.where(d < 0, 1e9, d) if mode != 1 else d
    else:
        cx, cy, sw, reverse = float(args[0]) * w, float(args[1]) * h, float(args[2]), int(args[3])
        corners = [(0, 0), (w, 0), (0, h), (w, h)]
        ox = max(-cx, 0, cx - w)
        oy = max(-cy, 0, cy - h)
        inside = ox == 0 and oy == 0
        if shape == "circle":
            offset = np.hypot(ox, oy)
            d = np.hypot(xs - cx, ys - cy) - offset
            extent = max(np.hypot(x - cx, y - cy) for x, y in corners) - offset + sw
        elif shape == "rhomb":
            offset = ox + oy
            d = np.abs(xs - cx) + np.abs(ys - cy) - offset
            extent = max(abs(x - cx) + abs(y - cy) for x, y in corners) - offset + sw
        elif shape == "square":
            aspect = w / h
            offset = max(ox, oy * aspect)
            d = np.maximum(np.abs(xs - cx), np.abs(ys - cy) * aspect) - offset
            extent = (max(cx, w - cx, cy * aspect, (h - cy) * aspect) if inside else w) + sw
        elif shape == "hlines":
            d = np.abs(xs - cx)
            extent = max(abs(cx), abs(cx - w)) + sw
        else:
            d = np.abs(ys - cy)
            extent = max(abs(cy), abs(cy - h)) + sw
    x = extent * HALF
    if reverse:
        x = extent - x
    core = d < x - sw - margin
    outside = d > x + margin
    shown_in, shown_out = (a, b) if reverse else (b, a)
    return np.where(core[..., None], shown_in, shown_out), core | outside


def cover(w, h, a, b, mid, direction):
    dx = {1: -w // 2, 2: w // 2, 3: 0, 4: 0}[direction]
    dy = {1: 0, 2: 0, 3: -h // 2, 4: h // 2}[direction]
    want = a.copy()
    ys, xs = np.mgrid[0:h, 0:w]
    sx, sy = xs - dx, ys - dy
    on = (sx >= 0) & (sx < w) & (sy >= 0) & (sy < h)
    want[on] = b[sy[on], sx[on]]
    report(mid, want, np.ones((h, w), dtype=bool))


def mosaic(w, h, a, b, mid, cols, rows, spread, seed):
    spread = 0 if spread < 0 else (spread if spread < 100 else 1000)
    max_delay = int(np.float32(spread) * np.float32(100))
    x = seed & 0xFFFFFFFF
    delays = np.zeros((rows, cols), dtype=np.int64)
    for i in range(rows):
        for j in range(cols):
            x = (x * 1664525 + 1013904223) & 0xFFFFFFFF
            single = np.uint32((x & 0x007FFFFF) | 0x3F800000).view(np.float32) - np.float32(1)
            delays[i, j] = int(np.float32(single) * np.float32(max_delay))
    t = int(np.trunc((spread * 100 + 256) * HALF - 256))
    f = delays - t
    alpha = np.where(f >= 255, 0, np.where(f < 0, 255, 255 - f))
    cell = np.kron(alpha, np.ones((h // rows, w // cols), dtype=np.int64))
    # The device keeps 8 bits of alpha: the mix is exact to within rounding.
    want = (b * cell[..., None] + a * (255 - cell[..., None])) / 255.0
    report(mid, np.rint(want).astype(np.int32), np.ones((h, w), dtype=bool))


def over(w, h, a, b, mid, dx, dy):
    want = b.copy()
    ys, xs = np.mgrid[0:h, 0:w]
    sx, sy = xs - dx, ys - dy
    inside = (sx >= 0) & (sx < w) & (sy >= 0) & (sy < h)
    want[inside] = a[sy[inside], sx[inside]]
    report(mid, want, np.ones((h, w), dtype=bool))


def main():
    w, h, a, b, mid = frames()
    kind = sys.argv[6]
    args = sys.argv[7:]
    if kind == "xfade":
        report(mid, xfade_frame(w, h, a, b, args[0]), np.ones((h, w), dtype=bool))
    elif kind == "wipe":
        _, where = band(w, h, a, b, args[1], args[2:])
        report(mid, xfade_frame(w, h, a, b, args[0]), where)
    elif kind == "mask":
        report(mid, *band(w, h, a, b, args[0], args[1:]))
    elif kind == "cover":
        cover(w, h, a, b, mid, int(args[0]))
    elif kind == "over":
        over(w, h, a, b, mid, int(args[0]), int(args[1]))
    else:
        mosaic(w, h, a, b, mid, *[int(v) for v in args])


main()
