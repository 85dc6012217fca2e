#!/usr/bin/env python3
"""Draws the three 16 x 16 delete buttons of removable list items: a grey
cross on a transparent ground (normal), a white cross on a red disc (hot) and
the same on a darker, slightly smaller disc (pressed). Written as 32-bit BMP
(rows bottom up, bytes blue, green, red, alpha) with the standard library
only. Writes delete_normal.bmp, delete_hot.bmp and delete_pressed.bmp beside
this script, or into the folder given: python3 make_delete_buttons.py [folder]
"""
import os
import struct
import sys

SIZE = 16
CLEAR = (0, 0, 0, 0)


def cross_distance(x, y):
    # Distance of the pixel centre from the nearer diagonal, inside a margin.
    px, py = x + 0.5, y + 0.5
    if not (4 <= px <= SIZE - 4 and 4 <= py <= SIZE - 4):
        return 99.0
    return min(abs(px - py), abs(px + py - SIZE)) / 2 ** 0.5


def disc_distance(x, y):
    return ((x + 0.5 - SIZE / 2) ** 2 + (y + 0.5 - SIZE / 2) ** 2) ** 0.5


def picture(cross, disc, radius):
    def pixel(x, y):
        if cross_distance(x, y) <= 1.1:
            return cross
        if disc and disc_distance(x, y) <= radius:
            return disc
        return CLEAR
    return pixel


def bmp(pixel):
    rows = bytearray()
    for y in reversed(range(SIZE)):
        for x in range(SIZE):
            r, g, b, a = pixel(x, y)
            rows.extend((b, g, r, a))
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE, 1, 32, 0, len(rows), 2835, 2835, 0, 0)
    head = struct.pack("<HIHHI", 0x4D42, 14 + len(info) + len(rows), 0, 0, 14 + len(info))
    return head + info + bytes(rows)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    pictures = {
        "delete_normal.bmp": picture((0x80, 0x80, 0x80, 0xFF), None, 0),
        "delete_hot.bmp": picture((0xFF, 0xFF, 0xFF, 0xFF), (0xD8, 0x3A, 0x3A, 0xFF), 7.5),
        "delete_pressed.bmp": picture((0xFF, 0xFF, 0xFF, 0xFF), (0x98, 0x20, 0x20, 0xFF), 7.0),
    }
    for name, pixel in pictures.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(bmp(pixel))


main()
