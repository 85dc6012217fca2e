#!/usr/bin/env python3
"""Draws the media controls' skin as 32-bit BMP files with straight alpha
into the folder given (default: this script's folder):

  media_strip_small.bmp  114 x 17: 6 cells of 19 x 17
  media_strip_large.bmp  308 x 20: 14 cells of 22 x 20
  media_thumb_100.bmp    10 x 16, media_thumb_125.bmp 12 x 20,
  media_thumb_150.bmp    14 x 24: the slider thumb at 100, 125 and 150 %

Cell 0 of a strip is the button's normal background, cell 1 its pressed
background, the rest are glyphs in this order: play, stop, pause, record,
then (large strip only) previous, next, rewind, fast forward, loop, sound,
mute, eject.

The shapes are sampled 6 x 6 times per pixel, so their edges are smooth; the
output is the same bytes on every run.
"""
import os
import struct
import sys

SAMPLES = 6
GLYPH = (58, 64, 72)


def rounded_rect(left, top, right, bottom, radius):
    def test(x, y):
        if not (left <= x <= right and top <= y <= bottom):
            return False
        nx = min(max(x, left + radius), right - radius)
        ny = min(max(y, top + radius), bottom - radius)
        return (x - nx) ** 2 + (y - ny) ** 2 <= radius * radius
    return test


def rect(left, top, right, bottom):
    return lambda x, y: left <= x <= right and top <= y <= bottom


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, width):
    return lambda x, y: (r - width) ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def triangle(a, b, c):
    def side(p, q, x, y):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])

    def test(x, y):
        d1, d2, d3 = side(a, b, x, y), side(b, c, x, y), side(c, a, x, y)
        return (d1 >= 0 and d2 >= 0 and d3 >= 0) or (d1 <= 0 and d2 <= 0 and d3 <= 0)
    return test


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(shape, hole):
    return lambda x, y: shape(x, y) and not hole(x, y)


def glyphs(w, h):
    """The glyph shapes of a cell of w x h, centred, about 60 % of the height."""
    cx, cy, s = w / 2, h / 2, h * 0.3
    right = triangle((cx - s * 0.7, cy - s), (cx - s * 0.7, cy + s), (cx + s, cy))
    left = triangle((cx + s * 0.7, cy - s), (cx + s * 0.7, cy + s), (cx - s, cy))
    bar = s * 0.45
    shapes = [
        right,  # play
        rect(cx - s * 0.8, cy - s * 0.8, cx + s * 0.8, cy + s * 0.8),  # stop
        union(rect(cx - s * 0.8, cy - s, cx - s * 0.8 + bar * 1.5, cy + s),
              rect(cx + s * 0.8 - bar * 1.5, cy - s, cx + s * 0.8, cy + s)),  # pause
        circle(cx, cy, s * 0.9),  # record
        union(rect(cx - s, cy - s, cx - s + bar, cy + s),
              triangle((cx + s * 0.8, cy - s), (cx + s * 0.8, cy + s), (cx - s * 0.5, cy))),  # previous
        union(rect(cx + s - bar, cy - s, cx + s, cy + s),
              triangle((cx - s * 0.8, cy - s), (cx - s * 0.8, cy + s), (cx + s * 0.5, cy))),  # next
        union(triangle((cx, cy - s), (cx, cy + s), (cx - s * 1.1, cy)),
              triangle((cx + s * 1.1, cy - s), (cx + s * 1.1, cy + s), (cx, cy))),  # rewind
        union(triangle((cx, cy - s), (cx, cy + s), (cx + s * 1.1, cy)),
              triangle((cx - s * 1.1, cy - s), (cx - s * 1.1, cy + s), (cx, cy))),  # fast forward
        minus(ring(cx, cy, s, s * 0.35), rect(cx, cy - s, cx + s, cy)),  # loop
        union(rect(cx - s, cy - s * 0.4, cx - s * 0.4, cy + s * 0.4),
              triangle((cx - s * 0.5, cy - s * 0.4), (cx - s * 0.5, cy + s * 0.4), (cx + s * 0.1, cy - s)),
              triangle((cx - s * 0.5, cy + s * 0.4), (cx + s * 0.1, cy + s), (cx + s * 0.1, cy - s)),
              minus(ring(cx + s * 0.1, cy, s, s * 0.25), rect(cx - s * 2, cy - s, cx + s * 0.5, cy + s))),  # sound
        union(rect(cx - s, cy - s * 0.4, cx - s * 0.4, cy + s * 0.4),
              triangle((cx - s * 0.5, cy - s * 0.4), (cx - s * 0.5, cy + s * 0.4), (cx + s * 0.1, cy - s)),
              triangle((cx - s * 0.5, cy + s * 0.4), (cx + s * 0.1, cy + s), (cx + s * 0.1, cy - s)),
              lambda x, y: cx + s * 0.35 <= x <= cx + s * 1.1 and abs(abs(x - cx - s * 0.72) - abs(y - cy)) < s * 0.16
              and abs(y - cy) < s * 0.4),  # mute
        union(triangle((cx - s, cy + s * 0.1), (cx + s, cy + s * 0.1), (cx, cy - s)),
              rect(cx - s, cy + s * 0.45, cx + s, cy + s * 0.85)),  # eject
    ]
    return shapes


def coverage(shape, px, py):
    hits = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            if shape(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES):
                hits += 1
    return hits / (SAMPLES * SAMPLES)


def draw(pixels, width, x0, w, h, shape, colour):
    """Lays shape in colour over the cell at x0 (source-over, straight alpha)."""
    for py in range(h):
        for px in range(w):
            a = coverage(shape, px, py)
            if a == 0:
                continue
            rgb = colour(px, py) if callable(colour) else colour
            i = py * width + x0 + px
            r0, g0, b0, a0 = pixels[i]
            out = a + a0 * (1 - a)
            mix = [(c * a + d * a0 * (1 - a)) / out for c, d in zip(rgb, (r0, g0, b0))]
            pixels[i] = (mix[0], mix[1], mix[2], out)


def background(w, h, pressed):
    top, bottom = ((214, 219, 226), (190, 197, 206)) if pressed else ((252, 253, 254), (226, 230, 235))
    edge = (150, 160, 172) if pressed else (176, 184, 194)

    def fill(px, py):
        t = py / max(h - 1, 1)
        return tuple(a + (b - a) * t for a, b in zip(top, bottom))
    outer = rounded_rect(0.5, 0.5, w - 0.5, h - 0.5, 3)
    inner = rounded_rect(1.5, 1.5, w - 1.5, h - 1.5, 2)
    return [(outer, edge), (inner, fill)]


def strip(cells, w, h):
    width = cells * w
    pixels = [(0, 0, 0, 0)] * (width * h)
    for cell, pressed in ((0, False), (1, True)):
        for shape, colour in background(w, h, pressed):
            draw(pixels, width, cell * w, w, h, shape, colour)
    for i, shape in enumerate(glyphs(w, h)[:cells - 2]):
        colour = (200, 40, 44) if i == 3 else GLYPH
        draw(pixels, width, (i + 2) * w, w, h, shape, colour)
    return width, h, pixels


def thumb(w, h):
    pixels = [(0, 0, 0, 0)] * (w * h)
    point = h - w * 0.45
    body = union(rounded_rect(0.5, 0.5, w - 0.5, point, 1.5),
                 triangle((0.5, point - 1), (w - 0.5, point - 1), (w / 2, h - 0.5)))
    inner = union(rounded_rect(1.5, 1.5, w - 1.5, point - 0.3, 1),
                  triangle((1.5, point - 1), (w - 1.5, point - 1), (w / 2, h - 1.8)))
    draw(pixels, w, 0, w, h, body, (96, 110, 128))

    def fill(px, py):
        t = px / max(w - 1, 1)
        return tuple(a + (b - a) * t for a, b in zip((246, 248, 251), (208, 215, 224)))
    draw(pixels, w, 0, w, h, inner, fill)
    return w, h, pixels


def bmp(width, height, pixels):
    """Bottom-up BGRA rows behind a 40-byte info header (no compression)."""
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b, a = pixels[y * width + x]
            alpha = round(a * 255)
            row += bytes((round(b), round(g), round(r), alpha) if alpha else (0, 0, 0, 0))
        rows.append(bytes(row))
    data = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 32, 0, len(data), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(data), 0, 0, 14 + len(info))
    return header + info + data


IMAGES = {
    "media_strip_small.bmp": lambda: strip(6, 19, 17),
    "media_strip_large.bmp": lambda: strip(14, 22, 20),
    "media_thumb_100.bmp": lambda: thumb(10, 16),
    "media_thumb_125.bmp": lambda: thumb(12, 20),
    "media_thumb_150.bmp": lambda: thumb(14, 24),
}


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, make in IMAGES.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(bmp(*make()))


if __name__ == "__main__":
    main()
