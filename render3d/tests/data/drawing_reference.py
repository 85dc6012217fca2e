#!/usr/bin/python3
# References of the drawing tests, computed apart from the code under test.
#   blend T D V premultTex premultTarget modulate mode  -> the resulting B G R A bytes
#     (T, D, V: colours as 0xAARRGGBB; the fixed-function stage and blend
#     equations of the device interface, in floating point)
#   trilinear W H D x y z file -> B G R A of a linear lookup at (x, y, z) in
#     [0, 1] of the W x H x D volume of B, G, R, A bytes in file (clamped)
import sys

import numpy as np


def rgba(c):
    c = int(c, 16)
    return np.array([(c >> 16) & 255, (c >> 8) & 255, c & 255, c >> 24], dtype=np.float64) / 255.0


def blend(args):
    t, d, v = rgba(args[0]), rgba(args[1]), rgba(args[2])
    premult_tex, premult_target, modulate, mode = (int(a) for a in args[3:7])
    colour = t[:3] * v[:3] if modulate else t[:3]
    alpha = t[3] * v[3] if modulate else t[3]
    src = np.append(colour, alpha)
    if mode == 1:
        out = np.maximum(src, d)
    elif mode == 2 or (mode == 0 and premult_target and not premult_tex):
        out = np.append(colour * alpha + d[:3] * (1 - alpha), alpha + d[3] * (1 - alpha))
    elif premult_tex:
        out = src + d * (1 - alpha)
    else:
        out = src * alpha + d * (1 - alpha)
    out = np.clip(np.rint(out * 255.0), 0, 255).astype(int)
    print(out[2], out[1], out[0], out[3])


def trilinear(args):
    w, h, depth = int(args[0]), int(args[1]), int(args[2])
    p = np.array([float(args[3]), float(args[4]), float(args[5])])
    vol = np.fromfile(args[6], dtype=np.uint8).reshape(depth, h, w, 4).astype(np.float64)
    size = np.array([w, h, depth])
    q = p * size - 0.5
    i0 = np.floor(q).astype(int)
    f = q - i0
    out = np.zeros(4)
    for dz in (0, 1):
        for dy in (0, 1):
            for dx in (0, 1):
                i = np.clip(i0 + [dx, dy, dz], 0, size - 1)
                wgt = (f[0] if dx else 1 - f[0]) * (f[1] if dy else 1 - f[1]) * (f[2] if dz else 1 - f[2])
                out += wgt * vol[i[2], i[1], i[0]]
    print(*np.rint(out).astype(int))


{"blend": blend, "trilinear": trilinear}[sys.argv[1]](sys.argv[2:])
