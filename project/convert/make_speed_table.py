#!/usr/bin/env python3
"""Writes the easing table of the keyframe speed conversion as a 101 x 101 24-bit BMP.

Entry [row][column] is one pixel (row 0 the top row of the picture): its red byte r and
green byte g give the control points (r / 255, 0) and (1 - g / 255, 1) of the cubic Bezier
that eases a movement accelerating over the first row / 100 of its time and decelerating
from column / 100 on. Entries with column <= row are (0, 0), and so is [0][100], the
linear curve. Every curve is monotone (both control x values lie in 0 .. 1).

r rises with the acceleration share (Ease, piecewise linear) plus a small lift that the
deceleration share gives the start (Lift, fading with (1 - row / 100) ** 2); g is r of the
mirrored movement: g[row][column] = r[100 - column][100 - row].

Usage: make_speed_table.py OUTPUT.bmp
"""
import struct
import sys

SIZE = 101


def piecewise(points, x):
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        if x <= x1:
            return y0 + (y1 - y0) * (x - x0) / (x1 - x0)
    return points[-1][1]


EASE = [(0.0, 0.0), (0.25, 72.0), (0.5, 117.0), (0.75, 140.0), (1.0, 143.0)]
LIFT = [(0.0, 3.0), (0.25, 15.0), (0.5, 23.0), (0.75, 18.0), (1.0, 0.0)]


def red(row, column):
    a, b = row / 100.0, column / 100.0
    return int(piecewise(EASE, a) + (1.0 - a) ** 2 * piecewise(LIFT, b) + 0.5)


def entry(row, column):
    if column <= row:
        return 0, 0
    return red(row, column), red(100 - column, 100 - row)


def bmp_bytes():
    stride = (SIZE * 3 + 3) // 4 * 4
    pixels = bytearray()
    for row in reversed(range(SIZE)):  # bottom-up: the top row is stored last
        line = bytearray()
        for column in range(SIZE):
            r, g = entry(row, column)
            line += bytes((0, g, r))  # blue, green, red
        pixels += line + bytes(stride - len(line))
    header = struct.pack('<2sIHHI', b'BM', 54 + len(pixels), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, SIZE, SIZE, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + bytes(pixels)


def main():
    data = bmp_bytes()
    assert len(data) == 30758, len(data)
    with open(sys.argv[1], 'wb') as out:
        out.write(data)


if __name__ == '__main__':
    main()
