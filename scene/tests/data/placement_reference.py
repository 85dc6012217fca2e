#!/usr/bin/env python3
"""Placement of nested scene objects, transcribed on its own with numpy in
double precision.

Usage: placement_reference.py < CASES
Each input line is one chain of objects in a slide of W x H: "W H N" and then
N groups of "w h fit posmode px py pz sx sy angle anglex angley" (fit 1
PlaceInto, 2 Cover; posmode 0 Absolute, 1 Percent), the first object in the
slide, each next one in the object before it. Prints one line per object:
the basis origin and the X, Y and Z axes (12 numbers).
"""
import math
import sys

import numpy as np


def min_ratio(a, b):
    if b[0] == 0 or b[1] == 0:
        return 0.0
    return min(a[0] / b[0], a[1] / b[1])


def main():
    out = []
    for line in sys.stdin:
        f = [float(x) for x in line.split()]
        if not f:
            continue
        sw, sh, n = f[0], f[1], int(f[2])
        origin = np.array([sw / 2, sh / 2, 0.0])
        world = np.identity(3)
        size = (sw, sh)
        for i in range(n):
            w, h, fit, pm, px, py, pz, sx, sy, ang, ax, ay = f[3 + 12 * i:15 + 12 * i]
            ns = (w, h)
            if fit == 1:
                k = min_ratio(size, ns)
            else:
                r = min_ratio(ns, size)
                k = 1 / r if r != 0 else 0
            sx = sx * k * 0.01
            sy = sy * k * 0.01
            a, b, c = (v * math.pi / 180 for v in (ax, ay, ang))
            own = np.array([
                [sx * math.cos(b) * math.cos(c), sx * math.cos(b) * math.sin(c), sx * math.sin(b)],
                [sy * (math.sin(a) * math.sin(b) * math.cos(c) - math.cos(a) * math.sin(c)),
                 sy * (math.sin(a) * math.sin(b) * math.sin(c) + math.cos(a) * math.cos(c)),
                 -sy * math.sin(a) * math.cos(b)],
                [-sy * (math.cos(a) * math.sin(b) * math.cos(c) + math.sin(a) * math.sin(c)),
                 sy * (math.sin(a) * math.cos(c) - math.cos(a) * math.sin(b) * math.sin(c)),
                 sy * math.cos(a) * math.cos(b)],
            ])
            if pm == 1:
                x, y = size[0] * px * 0.005, size[1] * py * 0.005
            else:
                x, y = px, py
            z = pz * size[1] / 200
            origin = origin + x * world[0] + y * world[1] + z * world[2]
            world = own @ world
            out.append(' '.join('%.17g' % v for v in list(origin) + list(world.flatten())))
            size = ns
    sys.stdout.write('\n'.join(out) + '\n')


main()
