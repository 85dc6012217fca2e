#!/usr/bin/env python3
"""Draws the group panel's three 24 x 24 icons (record, stop, play) and writes
them as RGBA PNG files into the folder given (default: this script's folder).

The shapes are sampled 8 x 8 times per pixel, so their edges are smooth; the
output is the same bytes on every run (fixed zlib level, no time stamps).
"""
import os
import struct
import sys
import zlib

SIDE = 24
SAMPLES = 8


def inside_circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def inside_rounded_square(left, top, right, bottom, radius):
    def test(x, y):
        if not (left <= x <= right and top <= y <= bottom):
            return False
        nx = min(max(x, left + radius), right - radius)
        ny = min(max(y, top + radius), bottom - radius)
        return (x - nx) ** 2 + (y - ny) ** 2 <= radius * radius
    return test


def inside_triangle(a, b, c):
    def side(p, q, x, y):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])

    def test(x, y):
        d1, d2, d3 = side(a, b, x, y), side(b, c, x, y), side(c, a, x, y)
        return (d1 >= 0 and d2 >= 0 and d3 >= 0) or (d1 <= 0 and d2 <= 0 and d3 <= 0)
    return test


def render(shape, rgb):
    """Rows of RGBA bytes: the colour with the shape's coverage as alpha."""
    rows = []
    for py in range(SIDE):
        row = bytearray()
        for px in range(SIDE):
            hits = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    if shape(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES):
                        hits += 1
            alpha = round(255 * hits / (SAMPLES * SAMPLES))
            row += bytes(rgb if alpha else (0, 0, 0)) + bytes([alpha])
        rows.append(bytes(row))
    return rows


def png(rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", SIDE, SIDE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


ICONS = {
    "group_icon_record.png": (inside_circle(12, 12, 7.5), (214, 48, 49)),
    "group_icon_stop.png": (inside_rounded_square(5.5, 5.5, 18.5, 18.5, 2), (72, 84, 96)),
    "group_icon_play.png": (inside_triangle((7.5, 4.5), (7.5, 19.5), (19.5, 12)), (39, 150, 80)),
}


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, (shape, rgb) in ICONS.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(png(render(shape, rgb)))


if __name__ == "__main__":
    main()
