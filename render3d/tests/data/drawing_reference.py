#!/usr/bin/python3
# References of the drawing tests, computed apart from the code under test.
#   blend T D V premultTex premultTarget modulate mode  -> the resulting B G R A bytes
#     (mode 0 normal, 1 maximum, 2 separate alpha, 3 opaque: no blending)
#     (T, D, V: colours as 0xAARRGGBB; the fixed-function stage and blend
#     equations of the device interface, in floating point)
#   blendtable texels cases -> for every line of the file cases, the B G R A
#     bytes of every pixel of the texels file (B, G, R, A bytes per pixel)
#     drawn 1:1 onto a cleared target; a line is
#       source premultSource target premultTarget modColour modAlpha mode D V
#     source 0 a picture, 1 an X8R8G8B8 render target, 2 an A8R8G8B8 one
#     (holding the texels, alpha 1 for X8); target 1 X8R8G8B8, 2 A8R8G8B8,
#     cleared to D; V the vertex colour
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
    if mode == 3:
        out = src  # no blending: the source replaces the target
    elif mode == 1:
        out = np.maximum(src, d)
    elif mode == 2 or (mode == 0 and premult_target and not premult_tex):
        out = np.append(colour * alpha + d[:3] * (1 - alpha), alpha + d[3] * (1 - alpha))
    elif premult_tex:
        out = src + d * (1 - alpha)
    else:
        out = src * alpha + d * (1 - alpha)
    out = np.clip(np.rint(out * 255.0), 0, 255).astype(int)
    print(out[2], out[1], out[0], out[3])


def blend_table(args):
    texels = np.fromfile(args[0], dtype=np.uint8).reshape(-1, 4).astype(np.float64) / 255.0
    # B G R A bytes -> R G B A columns
    tex = texels[:, [2, 1, 0, 3]]
    with open(args[1]) as cases:
        for line in cases:
            f = line.split()
            if not f:
                continue
            source, premult_src, target, premult_target, mod_colour, mod_alpha, mode = (int(a) for a in f[:7])
            d, v = rgba(f[7]), rgba(f[8])
            t = tex.copy()
            if source == 1:
                t[:, 3] = 1.0  # X8: the sampled alpha is one
            if target == 1:
                d[3] = 1.0
            # Texture stage 0 (CURRENT is the diffuse colour there).
            colour = t[:, :3] * v[:3] if mod_colour else t[:, :3]
            if mod_alpha:
                # Render targets drawn as pictures are opaque unless premultiplied.
                opaque_source = source == 1 or (source == 2 and not premult_src)
                alpha = np.full(len(t), v[3]) if opaque_source else t[:, 3] * v[3]
            else:
                alpha = t[:, 3]
            a = alpha[:, None]
            src = np.hstack([colour, a])
            # The blend unit (mode 3: none, the source replaces the target).
            if mode == 3:
                out = src.copy()
            elif mode == 1:
                out = np.maximum(src, d)
            elif mode == 2 or (mode == 0 and premult_target and not premult_src):
                out = np.hstack([colour * a + d[:3] * (1 - a), a + d[3] * (1 - a)])
            elif premult_src:
                out = src + d * (1 - a)
            else:
                out = src * a + d * (1 - a)
            if target == 1:
                out[:, 3] = 1.0  # X8 reads back opaque
            out = np.clip(np.rint(out * 255.0), 0, 255).astype(int)
            print(*out[:, [2, 1, 0, 3]].reshape(-1))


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


{"blend": blend, "blendtable": blend_table, "trilinear": trilinear}[sys.argv[1]](sys.argv[2:])
