#!/usr/bin/env python3
"""Draws the thumbnail loader's three 200 x 200 placeholder pictures.

Simple shapes on a grey card, written as 8-bit RGBA PNG with the standard
library only: a framed landscape (picture), a film strip (video) and a cross
(missing file). Writes them beside this script, or into the folder given:
python3 make_placeholders.py [folder]
"""
import os
import struct
import sys
import zlib

SIZE = 200
CARD = (0x5A, 0x5E, 0x66, 0xFF)
INK = (0xD8, 0xDC, 0xE2, 0xFF)
CLEAR = (0, 0, 0, 0)


def card(x, y):
    # A rounded card with a transparent margin of 8 pixels.
    m, r = 8, 18
    cx = min(max(x, m + r), SIZE - 1 - m - r)
    cy = min(max(y, m + r), SIZE - 1 - m - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def picture(x, y):
    if 50 <= x < 150 and 60 <= y < 140 and not (56 <= x < 144 and 66 <= y < 134):
        return True  # the frame
    if 56 <= x < 144 and 66 <= y < 134:
        if (x - 120) ** 2 + (y - 88) ** 2 <= 100:
            return True  # the sun
        return y >= 134 - (x - 56) * 0.6 if x < 100 else y >= 134 - (144 - x) * 0.6  # the hill
    return False


def video(x, y):
    if not (40 <= x < 160 and 55 <= y < 145):
        return False
    holes = (x - 40) % 20 in range(6, 14)
    if y < 70 or y >= 130:
        return not holes
    # A play triangle in the middle.
    return 85 <= x < 125 and abs(y - 100) <= (125 - x) * 0.6


def missing(x, y):
    d1, d2 = abs(x - y), abs(x + y - SIZE + 1)
    return 50 <= x < 150 and 50 <= y < 150 and (d1 <= 8 or d2 <= 8)


def write(name, shape):
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)  # no filter
        for x in range(SIZE):
            rows.extend(INK if card(x, y) and shape(x, y) else CARD if card(x, y) else CLEAR)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(folder, name), "wb") as f:
        f.write(png)


write("thumb_placeholder_picture.png", picture)
write("thumb_placeholder_video.png", video)
write("thumb_placeholder_missing.png", missing)
