#!/usr/bin/env python3
"""Ordinates of one easing curve by bisection, independent of the calculator.

Usage: easing_curve.py X1 Y1 X2 Y2 COUNT
Prints COUNT lines "x y" for x = i / (COUNT - 1): the ordinate at abscissa x of
the cubic Bezier (0,0), (X1,Y1), (X2,Y2), (1,1), found by bisecting the
parameter in double precision (control points rounded to single precision, as
the curves keep them).
"""
import struct
import sys


def single(v):
    return struct.unpack('f', struct.pack('f', v))[0]


def bezier(c1, c2, t):
    s = 1 - t
    return 3 * c1 * t * s * s + 3 * c2 * t * t * s + t * t * t


def main():
    x1, y1, x2, y2 = (single(float(a)) for a in sys.argv[1:5])
    count = int(sys.argv[5])
    for i in range(count):
        x = i / (count - 1)
        lo, hi = 0.0, 1.0
        for _ in range(80):
            mid = (lo + hi) / 2
            if bezier(x1, x2, mid) < x:
                lo = mid
            else:
                hi = mid
        print('%r %r' % (x, bezier(y1, y2, (lo + hi) / 2)))


main()
