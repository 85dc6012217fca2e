#!/usr/bin/env python3
"""Easing-curve ordinates by bisection, independent of the calculator.

Usage: spline_bisection.py COUNT SEED
Prints COUNT lines "x1 y1 x2 y2 x y dx dy": random control points in the unit
square (rounded to single precision, as the curves keep them), a random
abscissa, the ordinate of the cubic Bezier (0,0), (x1,y1), (x2,y2), (1,1)
at that abscissa, found by bisecting the parameter in double precision, and
the curve's tangent there (the derivatives by the parameter).
"""
import random
import struct
import sys


def single(v):
    return struct.unpack('f', struct.pack('f', v))[0]


def bezier(c1, c2, t):
    s = 1 - t
    return 3 * c1 * t * s * s + 3 * c2 * t * t * s + t * t * t


def derivative(c1, c2, t):
    s = 1 - t
    return 3 * c1 * s * s + 6 * (c2 - c1) * t * s + 3 * (1 - c2) * t * t


def main():
    count, seed = int(sys.argv[1]), int(sys.argv[2])
    r = random.Random(seed)
    for _ in range(count):
        x1, y1, x2, y2 = (single(r.random()) for _ in range(4))
        x = r.random()
        lo, hi = 0.0, 1.0
        for _ in range(80):
            mid = (lo + hi) / 2
            if bezier(x1, x2, mid) < x:
                lo = mid
            else:
                hi = mid
        t = (lo + hi) / 2
        print('%r %r %r %r %r %r %r %r' % (x1, y1, x2, y2, x, bezier(y1, y2, t), derivative(x1, x2, t),
                                           derivative(y1, y2, t)))


main()
