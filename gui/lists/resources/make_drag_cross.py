#!/usr/bin/env python3
"""Draws the 32 x 32 drag cross: a thick red X with a dark outline on a
transparent ground, written as 8-bit RGBA PNG with the standard library only.
Writes drag_cross.png beside this script, or into the folder given:
python3 make_drag_cross.py [folder]
"""
import os
import struct
import sys
import zlib

SIZE = 32
FILL = (0xE0, 0x30, 0x30, 0xFF)
EDGE = (0x40, 0x10, 0x10, 0xFF)
CLEAR = (0, 0, 0, 0)


def distance(x, y):
    # Distance of the pixel centre from the nearer diagonal, inside a 4-pixel margin.
    px, py = x + 0.5, y + 0.5
    if not (4 <= px <= SIZE - 4 and 4 <= py <= SIZE - 4):
        return 99.0
    return min(abs(px - py), abs(px + py - SIZE)) / 2 ** 0.5


def pixel(x, y):
    d = distance(x, y)
    return FILL if d <= 3.0 else EDGE if d <= 4.5 else CLEAR


def main():
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)  # no filter
        for x in range(SIZE):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(folder, "drag_cross.png"), "wb") as f:
        f.write(png)


main()
